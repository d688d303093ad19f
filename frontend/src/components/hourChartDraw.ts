// uPlot and its style sheet, loaded only once there are hours to draw: the page's
// first paint does not wait for the chart, and uPlot reads the display's pixel
// ratio as soon as it is loaded.
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import type { HourCount } from '../lib/types';

const HEIGHT = 140;

// The theme's colours as the canvas needs them; read when the chart is drawn so that
// light and dark each get their own. The canvas of both engines the page runs in
// (WebKitGTK, Chromium) takes the theme's oklch() values.
function themeColour(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

/** The hours as uPlot's columns: start times in seconds, counts. */
export function hourColumns(hours: readonly HourCount[]): uPlot.AlignedData {
  return [hours.map((h) => Date.parse(h.Start) / 1000), hours.map((h) => h.ItemsClaimed)];
}

/** Draws the hours as bars into `element`; returns what takes the chart down again. */
export function drawHourChart(element: HTMLElement, hours: readonly HourCount[]): () => void {
  // uPlot sets up its paths last as it loads. An engine has handed over this chunk with uPlot
  // stopped part-way through (its functions there, none of what it sets up after the fault),
  // and a chart without bars would draw as lines or throw deep inside uPlot.
  const bars = (uPlot.paths as Partial<typeof uPlot.paths> | undefined)?.bars;
  if (!bars) throw new Error('uPlot 未完整加载（缺少 paths.bars）');
  const text = themeColour('--color-base-content', '#444');
  const bar = themeColour('--color-primary', '#6d5dfc');
  const grid = { stroke: 'rgba(128,128,128,0.2)', width: 1 };
  const chart = new uPlot(
    {
      width: element.clientWidth || 600,
      height: HEIGHT,
      legend: { show: false },
      cursor: { show: false },
      scales: {
        // Half an hour either side, so the first and last bars are drawn whole.
        x: { time: true, range: (_u, min, max) => [min - 1800, max + 1800] },
        y: { range: (_u, _min, max) => [0, Math.max(1, max)] },
      },
      axes: [
        {
          stroke: text,
          grid,
          ticks: grid,
          values: (_u, ticks) => ticks.map((t) => `${new Date(t * 1000).getHours()}时`),
        },
        { stroke: text, grid, ticks: grid, size: 36, incrs: [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000] },
      ],
      series: [
        {},
        {
          label: '认领条数',
          fill: bar,
          stroke: bar,
          paths: bars({ size: [0.7, 40] }),
          points: { show: false },
        },
      ],
    },
    hourColumns(hours),
    element,
  );
  return () => chart.destroy();
}
