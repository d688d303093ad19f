// Named moments of the page's start-up, read through the Performance API by the
// start-up timing program (app/window_tests/window_timing.cpp). Each is set once
// per page load and carries no data.
export type TimingMark = 'quorvane:page-rendered' | 'quorvane:page-drawn' | 'quorvane:labels-loaded';

const marked = new Set<TimingMark>();

export function markOnce(name: TimingMark): void {
  if (marked.has(name)) return;
  marked.add(name);
  globalThis.performance?.mark?.(name);
}
