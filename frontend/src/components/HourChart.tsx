import { useEffect, useRef } from 'react';
import type { HourCount } from '../lib/types';

/** Claims per hour over the last 24 hours, as bars, with the total as text beside. */
export function HourChart({ hours }: { hours: readonly HourCount[] }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = box.current;
    if (!element || hours.length === 0) return;
    let undraw: (() => void) | undefined;
    let gone = false;
    let draw: ((e: HTMLElement, h: readonly HourCount[]) => () => void) | undefined;
    const redraw = () => {
      if (gone || !draw) return;
      undraw?.();
      undraw = draw(element, hours);
    };
    void import('./hourChartDraw')
      .then(({ drawHourChart }) => {
        draw = drawHourChart;
        redraw();
      })
      .catch((e: unknown) => console.warn('图表加载失败:', e));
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
      <div ref={box} className="w-full" role="img" aria-label={`近 24 小时每小时认领条数，共 ${total} 条`} />
    </figure>
  );
}
