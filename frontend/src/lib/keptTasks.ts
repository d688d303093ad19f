import { CLUE_TYPE_GROUP, STEP_GROUP, SUBJECT_GROUP, type Choices } from './claimSettings';
import type { AutoClaimConfig, LabelGroup } from './types';

/**
 * The running tasks, kept so that a restart can start them again. Each holds the
 * account's id, never its cookie: the cookie is a login and stays in the sealed
 * book, where a restart takes it from. The config is kept as the page sent it
 * (minus the cookie), so members a later version adds come back too.
 */
export const KEPT_TASKS_KEY = 'keptTasks';
/** "1" when a start restores the kept tasks without asking. */
export const AUTO_RESTORE_KEY = 'autoRestoreTasks';

/**
 * Set in session storage by the first page of a session. A reload keeps the session (and the
 * backend keeps its tasks running), so only a page that finds it unset is after a start.
 */
export const SESSION_SEEN_KEY = 'keptTasksSessionSeen';

export type KeptConfig = Omit<AutoClaimConfig, 'Cookie'>;

export interface KeptTask {
  taskId: string;
  accountId: string;
  config: KeptConfig;
  /** The 学段/学科/类型 names it was started with, for the offer and the card. */
  labelNames: Choices;
}

function isKeptTask(value: unknown): value is KeptTask {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.taskId === 'string' &&
    typeof v.accountId === 'string' &&
    typeof v.config === 'object' &&
    v.config !== null &&
    typeof v.labelNames === 'object' &&
    v.labelNames !== null
  );
}

export function readKeptTasks(): KeptTask[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(KEPT_TASKS_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isKeptTask) : [];
  } catch {
    return [];
  }
}

function writeKeptTasks(tasks: KeptTask[]): void {
  try {
    if (tasks.length === 0) window.localStorage.removeItem(KEPT_TASKS_KEY);
    else window.localStorage.setItem(KEPT_TASKS_KEY, JSON.stringify(tasks));
  } catch (e) {
    console.error('保存运行中的任务失败:', e instanceof Error ? e.name : e);
  }
}

export function withoutCookie(config: AutoClaimConfig): KeptConfig {
  const rest: Partial<AutoClaimConfig> = { ...config };
  delete rest.Cookie;
  return rest as KeptConfig;
}

export function keepTask(taskId: string, accountId: string, config: AutoClaimConfig, labelNames: Choices): void {
  if (!taskId) return;
  const others = readKeptTasks().filter((t) => t.taskId !== taskId);
  writeKeptTasks([...others, { taskId, accountId, config: withoutCookie(config), labelNames }]);
}

export function forgetTasks(taskIds: readonly string[]): void {
  const kept = readKeptTasks();
  const next = kept.filter((t) => !taskIds.includes(t.taskId));
  if (next.length !== kept.length) writeKeptTasks(next);
}

export function forgetAllTasks(): void {
  writeKeptTasks([]);
}

/** True for the first page of a session (a fresh start of the window or tab); marks the session. */
export function firstPageOfSession(): boolean {
  try {
    if (window.sessionStorage.getItem(SESSION_SEEN_KEY) !== null) return false;
    window.sessionStorage.setItem(SESSION_SEEN_KEY, '1');
    return true;
  } catch {
    return true;
  }
}

export function readAutoRestore(): boolean {
  try {
    return window.localStorage.getItem(AUTO_RESTORE_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeAutoRestore(on: boolean): void {
  try {
    window.localStorage.setItem(AUTO_RESTORE_KEY, on ? '1' : '0');
  } catch (e) {
    console.error('保存设置失败:', AUTO_RESTORE_KEY, e);
  }
}

const LABEL_IDS = [
  ['StepID', STEP_GROUP, 'step', '学段'],
  ['SubjectID', SUBJECT_GROUP, 'subject', '学科'],
  ['ClueTypeID', CLUE_TYPE_GROUP, 'clueType', '类型'],
] as const;

/**
 * Why a kept task's labels cannot be claimed with any more, or "" when every
 * label it filters on is still offered. An id of 0 is no filter on that group.
 */
export function missingLabels(task: KeptTask, groups: LabelGroup[]): string {
  const missing = LABEL_IDS.filter(([key, group]) => {
    const id = task.config[key];
    if (!id) return false;
    const entries = groups.find((g) => g.id === group)?.list ?? [];
    return !entries.some((e) => e.id === id);
  }).map(([key, , name, title]) => `${title} ${task.labelNames[name] || task.config[key]}`);
  return missing.length > 0 ? `标签已不再提供：${missing.join('、')}` : '';
}

export const ACCOUNT_GONE_REASON = '账户已被删除';
