import { isStalled } from './taskHealth';
import type { TaskHealthInfo, TaskInfo } from './types';

export type AlertKind = 'claimed' | 'limit' | 'stalled' | 'login';

export interface Alert {
  taskId: string;
  kind: AlertKind;
  title: string;
  body: string;
}

/** What was last seen of a task, to tell a change from a repeat. */
export interface SeenTask {
  active: boolean;
  claims: number;
  stalled: boolean;
  loginExpired: boolean;
}

export type SeenTasks = ReadonlyMap<string, SeenTask>;

// A task first seen is taken as just started: running, nothing claimed, all well.
// So a task that claimed, reached its limit or lost its login before the first
// listing still raises its alerts once.
const FRESH: SeenTask = { active: true, claims: 0, stalled: false, loginExpired: false };

const DEFAULT_LIMIT = 10;

function limitOf(task: TaskInfo): number {
  const limit = task.config?.ClaimLimit ?? 0;
  return limit > 0 ? limit : DEFAULT_LIMIT;
}

function seenNow(task: TaskInfo, health: TaskHealthInfo | undefined, before: SeenTask): SeenTask {
  return {
    active: task.status?.IsActive ?? false,
    claims: task.status?.SuccessfulClaims ?? 0,
    stalled: isStalled(task, health),
    // Without a health reply nothing new is known about the login.
    loginExpired: health ? health.LoginExpired : before.loginExpired,
  };
}

/**
 * The alerts of one poll: each fires when its condition turns true, never again
 * while it stays true, so a poll every 2 s does not repeat it. A user's stop
 * removes the task from the listing, so a task listed as stopped stopped itself.
 */
export function alertsOf(
  seen: SeenTasks,
  tasks: readonly TaskInfo[],
  health: ReadonlyMap<string, TaskHealthInfo>,
): { seen: Map<string, SeenTask>; alerts: Alert[] } {
  const next = new Map<string, SeenTask>();
  const alerts: Alert[] = [];
  for (const task of tasks) {
    const before = seen.get(task.id) ?? FRESH;
    const now = seenNow(task, health.get(task.id), before);
    next.set(task.id, now);
    const title = task.accountName || '认领任务';
    const raise = (kind: AlertKind, body: string) => alerts.push({ taskId: task.id, kind, title, body });
    if (now.claims > before.claims) raise('claimed', `认领成功 ${now.claims - before.claims} 个，共 ${now.claims} 个`);
    if (before.active && !now.active && now.claims >= limitOf(task)) {
      raise('limit', `已达认领上限 ${limitOf(task)} 个，任务已停止`);
    }
    if (now.stalled && !before.stalled) raise('stalled', '任务列表长时间无回复，认领已停滞');
    if (now.loginExpired && !before.loginExpired) raise('login', '登录已失效，请更新该账户的 Cookie');
  }
  return { seen: next, alerts };
}
