import { useEffect, useRef, useState } from 'react';
import type { HourCount } from '../lib/types';

/** What the worker reads where the chart cannot be drawn. */
const CHART_FAILED = '图表无法显示';

/** Claims per hour over the last 24 hours, as bars, with the total as text beside. */
export function HourChart({ hours }: { hours: readonly HourCount[] }) {
  const box = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const element = box.current;
    if (!element || hours.length === 0) return;
    let undraw: (() => void) | undefined;
    let gone = false;
    let draw: ((e: HTMLElement, h: readonly HourCount[]) => () => void) | undefined;
    // A chart that cannot be drawn says so in its place, and the console says why: an
    // empty space under the caption told nobody anything.
    const fail = (e: unknown) => {
      if (gone) return;
      console.error('24 小时图表无法显示:', e);
      element.replaceChildren();
      setFailed(true);
    };
    const redraw = () => {
      if (gone || !draw) return;
      undraw?.();
      undraw = undefined;
      try {
        undraw = draw(element, hours);
        setFailed(false);
      } catch (e) {
        fail(e);
      }
    };
    void import('./hourChartDraw').then(({ drawHourChart }) => {
      draw = drawHourChart;
      redraw();
    }, fail);
    // The canvas holds the theme's colours as they were when drawn; a switch between
    // light and dark draws it again in the new ones.
    const scheme = window.matchMedia?.('(prefers-color-scheme: dark)');
    scheme?.addEventListener('change', redraw);
    return () => {
      gone = true;
      scheme?.removeEventListener('change', redraw);
      undraw?.();
    };
  }, [hours]);
  const total = hours.reduce((sum, h) => sum + h.ItemsClaimed, 0);
  return (
    <figure className="w-full">
      <figcaption className="mb-1 text-xs text-base-content/70">近 24 小时每小时认领条数（共 {total} 条）</figcaption>
      {failed && <p className="text-sm text-base-content/60">{CHART_FAILED}</p>}
      <div
        ref={box}
        hidden={failed}
        className="w-full"
        role="img"
        aria-label={`近 24 小时每小时认领条数，共 ${total} 条`}
      />
    </figure>
  );
}
