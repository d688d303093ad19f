import type { Choices, IntervalUnit } from './claimSettings';
import type { TaskType } from './types';

export const TASK_TYPE_KEY = 'selectedTaskType';
export const WINDOW_START_KEY = 'clueStartTime';
export const WINDOW_END_KEY = 'clueEndTime';

function read(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    console.error('保存设置失败:', key, e);
  }
}

export function readTaskType(): TaskType {
  return read(TASK_TYPE_KEY) === 'producetask' ? 'producetask' : 'audittask';
}

export const writeTaskType = (t: TaskType) => write(TASK_TYPE_KEY, t);
export const readWindowStart = () => read(WINDOW_START_KEY);
export const readWindowEnd = () => read(WINDOW_END_KEY);
export const writeWindowStart = (v: string) => write(WINDOW_START_KEY, v);
export const writeWindowEnd = (v: string) => write(WINDOW_END_KEY, v);

/**
 * The rest of the claim settings, kept so that a restart claims as before: the
 * two boxes' text as typed, the unit, the keywords and the 学段/学科/类型 names.
 * One JSON record under a key of its own; the keys above keep their plain texts.
 */
export const CLAIM_SETTINGS_KEY = 'claimSettings';

export interface KeptClaimSettings {
  limitText: string;
  intervalText: string;
  intervalUnit: IntervalUnit;
  includeKeywords: string[];
  excludeKeywords: string[];
  choices: Choices;
}

const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((k): k is string => typeof k === 'string') : []);

/** The kept settings, each member that is missing or of the wrong kind at its initial value. */
export function readKeptClaimSettings(): KeptClaimSettings {
  let kept: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(read(CLAIM_SETTINGS_KEY) || '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) kept = parsed as Record<string, unknown>;
  } catch (e) {
    console.error('读取认领设置失败:', e instanceof Error ? e.name : e);
  }
  const choices = (kept.choices && typeof kept.choices === 'object' ? kept.choices : {}) as Record<string, unknown>;
  return {
    limitText: text(kept.limitText, '10'),
    intervalText: text(kept.intervalText, '1'),
    intervalUnit: kept.intervalUnit === 'milliseconds' ? 'milliseconds' : 'seconds',
    includeKeywords: texts(kept.includeKeywords),
    excludeKeywords: texts(kept.excludeKeywords),
    choices: { step: text(choices.step, ''), subject: text(choices.subject, ''), clueType: text(choices.clueType, '') },
  };
}

export const writeKeptClaimSettings = (s: KeptClaimSettings) => write(CLAIM_SETTINGS_KEY, JSON.stringify(s));
