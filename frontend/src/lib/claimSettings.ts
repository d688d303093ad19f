import { runHoursConfig, runHoursLine, type RunHours } from './runHours';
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

/** The three label selects: which group each shows, which choice it holds, its title. */
export const LABEL_COLUMNS: readonly { group: string; key: keyof Choices; title: string }[] = [
  { group: STEP_GROUP, key: 'step', title: '学段' },
  { group: SUBJECT_GROUP, key: 'subject', title: '学科' },
  { group: CLUE_TYPE_GROUP, key: 'clueType', title: '类型' },
];

export function firstChoices(groups: LabelGroup[]): Choices {
  const first = (id: string) => groupEntries(groups, id)[0]?.name ?? '';
  return { step: first(STEP_GROUP), subject: first(SUBJECT_GROUP), clueType: first(CLUE_TYPE_GROUP) };
}

export interface KeptChoices {
  choices: Choices;
  /** Choices the reloaded groups no longer offer, with what replaced them, for a notice. */
  replaced: { title: string; was: string; now: string }[];
}

/**
 * The worker's choices after a reload: each one stays while its group still
 * offers it, so that adding or deleting an account does not quietly widen or
 * move what the next start claims. One no longer offered falls back to the
 * group's first entry, and is reported.
 */
export function keepChoices(groups: LabelGroup[], wanted: Choices): KeptChoices {
  const first = firstChoices(groups);
  const choices = { ...first };
  const replaced: KeptChoices['replaced'] = [];
  for (const { group, key, title } of LABEL_COLUMNS) {
    if (wanted[key] === '') continue;
    if (groupEntries(groups, group).some((e) => e.name === wanted[key])) choices[key] = wanted[key];
    else replaced.push({ title, was: wanted[key], now: first[key] });
  }
  return { choices, replaced };
}

export function replacedChoicesNotice(replaced: KeptChoices['replaced']): string {
  const parts = replaced.map(
    ({ title, was, now }) => `${title} "${was}" 已不可选，${now ? `改为 "${now}"` : '现为空'}`,
  );
  return `筛选条件已变化: ${parts.join('；')}`;
}

/**
 * Reads a number box: an emptied box counts as 0; no rounding or clamping. Text
 * that is no finite number reads as NaN so that a start can refuse it by name.
 */
export function boxNumber(text: string): number {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : Number.NaN;
}

const DEFAULT_LIMIT = 10;
const SHORTEST_INTERVAL_SECONDS = 0.001;
const DEFAULT_INTERVAL_SECONDS = 1;

// The backend reads the limit as an exact 64-bit integer and refuses anything
// else; past 2^53 a JavaScript number no longer holds what the worker typed.
export const isSendableLimit = (limit: number) => Number.isSafeInteger(limit);

/** What a worker typed into the fields a start checks, as the form holds it. */
export interface CheckedFields {
  taskType: TaskType;
  limitText: string;
  intervalText: string;
  intervalUnit: IntervalUnit;
  windowStart: string;
  windowEnd: string;
}

/** Per field, what it accepts, in the worker's words; a field that is fine has no entry. */
export interface FieldProblems {
  limit?: string;
  interval?: string;
  window?: string;
  runHours?: string;
}

export const LIMIT_PROBLEM = '认领上限需为正整数';
export const LIMIT_TOO_LARGE = '认领上限过大，请填写更小的正整数';
export const WINDOW_PROBLEM = '结束时间不能早于开始时间';
export function intervalProblem(unit: IntervalUnit): string {
  return `轮询间隔需为正数，至少 ${unit === 'seconds' ? '0.001 秒' : '1 毫秒'}`;
}

/**
 * The fields a start would run otherwise than typed: the backend quietly turns
 * a limit of 0 or less into 10 and an interval under 0.001 s into 1 s, and a
 * window that ends before it starts never lets an item through. An empty box
 * is the default and no problem.
 */
export function fieldProblems(f: CheckedFields): FieldProblems {
  const problems: FieldProblems = {};
  if (f.limitText.trim() !== '') {
    const limit = boxNumber(f.limitText);
    if (!Number.isInteger(limit) || limit <= 0) problems.limit = LIMIT_PROBLEM;
    else if (!isSendableLimit(limit)) problems.limit = LIMIT_TOO_LARGE;
  }
  if (f.intervalText.trim() !== '') {
    const value = boxNumber(f.intervalText);
    if (!(intervalSeconds(value, f.intervalUnit) >= SHORTEST_INTERVAL_SECONDS)) {
      problems.interval = intervalProblem(f.intervalUnit);
    }
  }
  // The backend holds the window against production items only.
  if (f.taskType === 'producetask' && f.windowStart && f.windowEnd) {
    if (windowBoundToWire(f.windowEnd) < windowBoundToWire(f.windowStart)) problems.window = WINDOW_PROBLEM;
  }
  return problems;
}

/** The first problem in the page's order, for the notice of a refused start; null when none. */
export function firstProblem(p: FieldProblems): string | null {
  return p.limit ?? p.interval ?? p.window ?? p.runHours ?? null;
}

/** The limit the backend runs with: 0 or less becomes 10. */
export function effectiveLimit(limit: number): number {
  return limit > 0 ? limit : DEFAULT_LIMIT;
}

/** The interval the backend runs with, in the box's unit: under 0.001 s it becomes 1 s. */
export function effectiveInterval(value: number, unit: IntervalUnit): number {
  if (intervalSeconds(value, unit) >= SHORTEST_INTERVAL_SECONDS) return value;
  return convertInterval(DEFAULT_INTERVAL_SECONDS, 'seconds', unit);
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

/**
 * A date-time box value to the backend's form: "2024-05-01T08:30" becomes
 * "2024-05-01 08:30:00", a value with seconds keeps them; "" stays "".
 */
export function windowBoundToWire(local: string): string {
  if (!local) return '';
  const wire = local.replace('T', ' ');
  return /\d\d:\d\d:\d\d/.test(wire) ? wire : `${wire}:00`;
}

/**
 * A bound picked again in the calendar: the picker hands back the new day at
 * the minute, which would turn an end of 23:59:59 into 23:59:00 and drop the
 * day's last minute. The seconds stay while only the day changed.
 */
export function keepSeconds(previous: string, next: string): string {
  const was = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d)(:\d\d)$/.exec(previous);
  const now = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d)$/.exec(next);
  if (!was || !now || was[1] === now[1] || was[2] !== now[2]) return next;
  return `${next}${was[3]}`;
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * Today's window in local time, in the date-time box's form. The end carries
 * its seconds: at 23:59 (sent as 23:59:00) items of the day's last minute
 * would fall outside the window.
 */
export function todayWindow(now: Date = new Date()): { start: string; end: string } {
  const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return { start: `${day}T00:00`, end: `${day}T23:59:59` };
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
  /** The daily hours; absent or both empty: any hour. */
  runHours?: RunHours;
}

function limitShown(limit: number, refused: boolean): string {
  if (Number.isNaN(limit)) return '无效';
  return refused ? `${limit}个 (无效)` : `${effectiveLimit(limit)}个`;
}

function intervalShown(value: number, unit: IntervalUnit, refused: boolean): string {
  const name = unit === 'seconds' ? '秒' : '毫秒';
  if (Number.isNaN(value)) return '无效';
  return refused ? `${value}${name} (无效)` : `${effectiveInterval(value, unit)}${name}`;
}

/**
 * The summary shows what a start will run, after the backend's defaults (an
 * empty box), not the boxes' raw text; a value a start refuses is marked so.
 */
export function summaryLines(s: ClaimSettings, problems: FieldProblems = {}): string[] {
  const lines = [
    `任务类型: ${s.taskType === 'producetask' ? '生产' : '审核'} | 上限: ${limitShown(
      s.claimLimit,
      problems.limit !== undefined,
    )} | 间隔: ${intervalShown(s.intervalValue, s.intervalUnit, problems.interval !== undefined)}`,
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
  const hours = s.runHours && runHoursLine(s.runHours);
  if (hours) lines.push(problems.runHours ? `${hours} (无效)` : hours);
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
    ...(s.runHours ? runHoursConfig(s.runHours) : {}),
  };
}
