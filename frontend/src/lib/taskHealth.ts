import { readableDuration } from './duration';
import type { TaskHealthInfo, TaskInfo } from './types';

const STALL_FLOOR_MS = 30_000;

/** A running task is stalled after max(30 s, 10 × its interval) without a usable list reply. */
export function stallAfterMs(intervalSeconds: number | undefined): number {
  const tenIntervals = Number.isFinite(intervalSeconds) ? (intervalSeconds as number) * 10_000 : 0;
  return Math.max(STALL_FLOOR_MS, tenIntervals);
}

/**
 * Whether the card shows the stall warning. With a list reply seen, the page
 * holds the time since it against the task's own interval, so the card and the
 * alert turn at the same moment; before the first reply only the backend knows
 * how long the task has run, and its verdict stands.
 */
export function isStalled(task: TaskInfo, health: TaskHealthInfo | undefined): boolean {
  // A resting task asks nothing, so its quiet is no stall.
  if (!health || !task.status?.IsActive || health.Resting) return false;
  if (health.SinceListOkMs === null) return health.Stalled;
  return health.SinceListOkMs > stallAfterMs(task.config?.Interval);
}

export interface CardLine {
  key: string;
  text: string;
  tone: 'plain' | 'warning' | 'error';
}

/** The card's extra lines, in the order they are drawn. */
export function healthLines(task: TaskInfo, health: TaskHealthInfo | undefined): CardLine[] {
  if (!health) return [];
  const lines: CardLine[] = [];
  const running = task.status?.IsActive ?? false;
  if (running && health.Resting) {
    lines.push({ key: 'rest', text: `休息中，${health.NextStart} 开始`, tone: 'plain' });
  } else if (running) {
    const stalled = isStalled(task, health);
    const since =
      health.SinceListOkMs === null ? '尚无列表回复' : `距上次列表回复: ${readableDuration(health.SinceListOkMs)}`;
    lines.push({
      key: 'list',
      text: stalled ? `${since}（列表无回复，已停滞）` : since,
      tone: stalled ? 'warning' : 'plain',
    });
  }
  if (running && health.BackoffMs > 0) {
    lines.push({ key: 'backoff', text: `限速中，剩余 ${readableDuration(health.BackoffMs)}`, tone: 'warning' });
  }
  if (health.Refused > 0) {
    const last = health.LastRefusal ? `，最近: ${health.LastRefusal}` : '';
    lines.push({ key: 'refused', text: `被拒绝: ${health.Refused} 次${last}`, tone: 'plain' });
  }
  if (health.LoginExpired) lines.push({ key: 'login', text: '登录已失效', tone: 'error' });
  return lines;
}
