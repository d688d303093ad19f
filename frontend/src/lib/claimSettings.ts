import type { AutoClaimConfig, LabelGroup, TaskType } from './types';

export type IntervalUnit = 'seconds' | 'milliseconds';

export const STEP_GROUP = 'step';
export const SUBJECT_GROUP = 'subject';
export const CLUE_TYPE_GROUP = 'clueType';

export interface Choices {
  step: string;
  subject: string;
  clueType: string;
}

export const NO_CHOICES: Choices = { step: '', subject: '', clueType: '' };

export function groupEntries(groups: LabelGroup[], groupId: string) {
  return groups.find((g) => g.id === groupId)?.list ?? [];
}

/** Id of the first entry with the chosen name; 0 tells the backend "no filter". */
export function labelId(groups: LabelGroup[], groupId: string, choice: string): number {
  return groupEntries(groups, groupId).find((e) => e.name === choice)?.id ?? 0;
}

export function firstChoices(groups: LabelGroup[]): Choices {
  const first = (id: string) => groupEntries(groups, id)[0]?.name ?? '';
  return { step: first(STEP_GROUP), subject: first(SUBJECT_GROUP), clueType: first(CLUE_TYPE_GROUP) };
}

/** Reads a number box: an emptied (or unreadable) box counts as 0; no rounding or clamping. */
export function boxNumber(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

// Scaling by 1000 in binary floating point turns 1.1 into 1100.0000000000002;
// fifteen significant digits is more than a worker can type and drops that noise.
function scale(value: number, factor: number): number {
  return Number((value * factor).toPrecision(15));
}

export function convertInterval(value: number, from: IntervalUnit, to: IntervalUnit): number {
  if (from === to) return value;
  return to === 'milliseconds' ? scale(value, 1000) : scale(value, 1 / 1000);
}

export function intervalSeconds(value: number, unit: IntervalUnit): number {
  return unit === 'milliseconds' ? scale(value, 1 / 1000) : value;
}

/** "2024-05-01T08:30" from a date-time box to the backend's "2024-05-01 08:30:00"; "" stays "". */
export function windowBoundToWire(local: string): string {
  return local ? `${local.replace('T', ' ')}:00` : '';
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** Today's window in local time, in the date-time box's form. */
export function todayWindow(now: Date = new Date()): { start: string; end: string } {
  const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return { start: `${day}T00:00`, end: `${day}T23:59` };
}

export interface ClaimSettings {
  taskType: TaskType;
  claimLimit: number;
  intervalValue: number;
  intervalUnit: IntervalUnit;
  windowStart: string;
  windowEnd: string;
  includeKeywords: string[];
  excludeKeywords: string[];
}

export function summaryLines(s: ClaimSettings): string[] {
  const lines = [
    `任务类型: ${s.taskType === 'producetask' ? '生产' : '审核'} | 上限: ${s.claimLimit}个 | 间隔: ${s.intervalValue}${
      s.intervalUnit === 'seconds' ? '秒' : '毫秒'
    }`,
  ];
  if (s.includeKeywords.length > 0 || s.excludeKeywords.length > 0) {
    let line = '';
    if (s.includeKeywords.length > 0) line += `包含: ${s.includeKeywords.join(', ')} `;
    if (s.excludeKeywords.length > 0) line += `排除: ${s.excludeKeywords.join(', ')}`;
    lines.push(line);
  }
  if (s.taskType === 'producetask' && (s.windowStart || s.windowEnd)) {
    const from = s.windowStart ? `从 ${s.windowStart.replace('T', ' ')}` : '无开始时间';
    const to = s.windowEnd ? `到 ${s.windowEnd.replace('T', ' ')}` : '无结束时间';
    lines.push(`时间过滤: ${from} ${to}`);
  }
  return lines;
}

export function buildConfig(
  s: ClaimSettings,
  groups: LabelGroup[],
  choices: Choices,
  cookie: string,
  taskLabel: string,
): AutoClaimConfig {
  return {
    ServerBaseURL: '',
    Cookie: cookie,
    TaskType: s.taskType,
    ClaimLimit: s.claimLimit,
    Interval: intervalSeconds(s.intervalValue, s.intervalUnit),
    MaxPages: 0,
    ConcurrentClaims: 10,
    StepID: labelId(groups, STEP_GROUP, choices.step),
    SubjectID: labelId(groups, SUBJECT_GROUP, choices.subject),
    ClueTypeID: labelId(groups, CLUE_TYPE_GROUP, choices.clueType),
    IncludeKeywords: [...s.includeKeywords],
    ExcludeKeywords: [...s.excludeKeywords],
    StartTime: windowBoundToWire(s.windowStart),
    EndTime: windowBoundToWire(s.windowEnd),
    TaskLabel: taskLabel,
  };
}
