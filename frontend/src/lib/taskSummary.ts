import type { Choices } from './claimSettings';
import type { AutoClaimConfig } from './types';

/**
 * The label names a task was started with, by task id. The listing carries the
 * ids only, and ids mean nothing to a worker; kept in local storage so that the
 * cards still read after a reload. Only the newest few are kept.
 */
export const TASK_LABEL_NAMES_KEY = 'taskLabelNames';
const KEPT_TASKS = 50;

type NamesById = Record<string, Choices>;

function readAll(): NamesById {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(TASK_LABEL_NAMES_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as NamesById) : {};
  } catch {
    return {};
  }
}

export function rememberTaskLabelNames(taskId: string, names: Choices): void {
  if (!taskId) return;
  const entries = Object.entries(readAll()).filter(([id]) => id !== taskId);
  entries.push([taskId, names]);
  try {
    window.localStorage.setItem(TASK_LABEL_NAMES_KEY, JSON.stringify(Object.fromEntries(entries.slice(-KEPT_TASKS))));
  } catch (e) {
    console.error('保存任务标签失败:', e instanceof Error ? e.name : e);
  }
}

export function taskLabelNames(taskId: string): Partial<Choices> {
  const names = readAll()[taskId];
  return names && typeof names === 'object' ? names : {};
}

/** "2024-05-01 08:30:00" as "05-01 08:30", seconds kept when they are not :00. */
function shortTime(wire: string): string {
  return wire.replace(/^\d{4}-/, '').replace(/:00$/, '');
}

function labelPart(config: AutoClaimConfig, names: Partial<Choices>): string {
  const parts = (
    [
      [config.StepID, names.step, '学段'],
      [config.SubjectID, names.subject, '学科'],
      [config.ClueTypeID, names.clueType, '类型'],
    ] as const
  )
    // An id of 0 is no filter on that group.
    .filter(([id]) => id)
    .map(([id, name, title]) => name || `${title} ${id}`);
  return parts.length > 0 ? parts.join('/') : '全部标签';
}

/**
 * What a task claims, in one line: type, labels, keywords and, for production,
 * the window. Two tasks of one account tell apart by it.
 */
export function taskSummaryLine(config: AutoClaimConfig | undefined, names: Partial<Choices>): string {
  if (!config) return '';
  const production = config.TaskType === 'producetask';
  const parts = [production ? '生产' : '审核', labelPart(config, names)];
  if (config.IncludeKeywords?.length) parts.push(`包含: ${config.IncludeKeywords.join(', ')}`);
  if (config.ExcludeKeywords?.length) parts.push(`排除: ${config.ExcludeKeywords.join(', ')}`);
  if (production && (config.StartTime || config.EndTime)) {
    const from = config.StartTime ? shortTime(config.StartTime) : '不限';
    const to = config.EndTime ? shortTime(config.EndTime) : '不限';
    parts.push(`${from} 至 ${to}`);
  }
  return parts.join(' · ');
}
