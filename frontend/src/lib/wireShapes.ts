import type {
  AutoClaimConfig,
  ClaimHistoryExport,
  ClaimHistoryFileReply,
  ClaimHistoryReply,
  ClaimStatsReply,
  ClaimStatus,
  DayFigures,
  HistoryRow,
  HourCount,
  LabelEntry,
  LabelGroup,
  LabelReply,
  MultiTaskListResponse,
  MultiTaskResponse,
  TaskHealthInfo,
  TaskHealthListResponse,
  TaskInfo,
  UserInfoReply,
} from './types';

/**
 * The wire types of `types.ts` as values, so the browser tests can hold the real
 * backend's replies against them. `Shape<T>` must name every key of T and no
 * other, so the compiler keeps these in step with the interfaces; the browser
 * tests keep the interfaces in step with the backend.
 */

type Kind = 'string' | 'number' | 'boolean' | 'unknown';
export interface Rule {
  kind?: Kind;
  object?: Shape<object>;
  array?: Rule;
  /** The key may be missing. */
  optional?: boolean;
  /** The value may be null. */
  nullable?: boolean;
}
export type Shape<T> = { [K in keyof Required<T>]: Rule };

const str: Rule = { kind: 'string' };
const num: Rule = { kind: 'number' };
const bool: Rule = { kind: 'boolean' };
const maybe = (rule: Rule): Rule => ({ ...rule, optional: true });
const orNull = (rule: Rule): Rule => ({ ...rule, nullable: true });
const obj = <T,>(shape: Shape<T>): Rule => ({ object: shape as Shape<object> });
const list = (rule: Rule): Rule => ({ array: rule });

const labelEntry: Shape<LabelEntry> = { id: num, name: str };
const labelGroup: Shape<LabelGroup> = { id: str, name: str, type: maybe(str), list: orNull(list(obj(labelEntry))) };

export const LABEL_REPLY: Shape<LabelReply> = {
  errno: maybe(num),
  errmsg: maybe(str),
  data: maybe(orNull(obj<NonNullable<LabelReply['data']>>({ filter: maybe(orNull(list(obj(labelGroup)))) }))),
};

export const USER_INFO_REPLY: Shape<UserInfoReply> = {
  errno: maybe(num),
  errmsg: maybe(str),
  data: maybe(
    orNull(
      obj<NonNullable<UserInfoReply['data']>>({
        userName: maybe(str),
        avatar: maybe(str),
        roleLinks: maybe(orNull(list(str))),
        roleNames: maybe(orNull(list(str))),
      }),
    ),
  ),
};

const config: Shape<AutoClaimConfig> = {
  ServerBaseURL: str,
  Cookie: str,
  TaskType: str,
  ClaimLimit: num,
  Interval: num,
  MaxPages: num,
  ConcurrentClaims: num,
  StepID: num,
  SubjectID: num,
  ClueTypeID: num,
  IncludeKeywords: list(str),
  ExcludeKeywords: list(str),
  StartTime: str,
  EndTime: str,
  TaskLabel: str,
  ThrottleBackoff: maybe(bool),
  RunFrom: maybe(str),
  RunUntil: maybe(str),
};

const status: Shape<ClaimStatus> = {
  SuccessfulClaims: num,
  LastError: str,
  IsActive: bool,
  LastResponse: maybe({ kind: 'unknown' }),
  ActiveTasks: maybe(num),
  AttemptCount: maybe(num),
};

const taskInfo: Shape<TaskInfo> = {
  id: str,
  accountName: str,
  config: maybe(obj(config)),
  status: obj(status),
  createdAt: maybe(str),
};

export const MULTI_TASK_RESPONSE: Shape<MultiTaskResponse> = { success: bool, message: str, taskId: maybe(str) };

export const MULTI_TASK_LIST_RESPONSE: Shape<MultiTaskListResponse> = {
  success: bool,
  message: str,
  tasks: list(obj(taskInfo)),
};

const taskHealth: Shape<TaskHealthInfo> = {
  ID: str,
  SinceListOkMs: orNull(num),
  StallAfterMs: num,
  Stalled: bool,
  Refused: num,
  LastRefusal: str,
  LoginExpired: bool,
  BackoffMs: num,
  Resting: bool,
  NextStart: str,
};

export const TASK_HEALTH_LIST_RESPONSE: Shape<TaskHealthListResponse> = {
  Success: bool,
  Message: str,
  Tasks: list(obj(taskHealth)),
};

const historyRow: Shape<HistoryRow> = {
  ID: num,
  SentAt: str,
  Account: str,
  TaskID: str,
  TaskType: str,
  ItemID: str,
  ItemName: str,
  Stage: str,
  Subject: str,
  PublishTime: str,
  Outcome: str,
  SuccessCount: num,
  Message: str,
  LatencyMs: num,
};

export const CLAIM_HISTORY_REPLY: Shape<ClaimHistoryReply> = {
  Success: bool,
  Message: str,
  Rows: list(obj(historyRow)),
  Total: num,
  StoreError: str,
};

const dayFigures: Shape<DayFigures> = {
  Day: str,
  Account: str,
  ItemsClaimed: num,
  Claimed: num,
  Refused: num,
  Failed: num,
  MedianLatencyMs: orNull(num),
  P90LatencyMs: orNull(num),
  MedianPublishToClaimSeconds: orNull(num),
};

const hourCount: Shape<HourCount> = { Start: str, ItemsClaimed: num };

export const CLAIM_STATS_REPLY: Shape<ClaimStatsReply> = {
  Success: bool,
  Message: str,
  Days: list(obj(dayFigures)),
  Hours: list(obj(hourCount)),
  StoreError: str,
};

export const CLAIM_HISTORY_EXPORT: Shape<ClaimHistoryExport> = { Success: bool, Message: str, FileName: str, Csv: str };

export const CLAIM_HISTORY_FILE_REPLY: Shape<ClaimHistoryFileReply> = {
  Success: bool,
  Message: str,
  File: str,
  DamagedFile: str,
  NewerFile: str,
};

function check(rule: Rule, value: unknown, path: string, out: string[]): void {
  if (rule.kind === 'unknown') return;
  if (value === null) {
    if (!rule.nullable) out.push(`${path}: null where the page expects a value`);
    return;
  }
  if (rule.kind) {
    if (typeof value !== rule.kind) out.push(`${path}: ${typeof value}, the page expects ${rule.kind}`);
  } else if (rule.array) {
    if (!Array.isArray(value)) out.push(`${path}: not a list`);
    else value.forEach((v, i) => check(rule.array!, v, `${path}[${i}]`, out));
  } else if (rule.object) {
    out.push(...wireMismatches(rule.object, value, path));
  }
}

/**
 * Where a reply and the page's type for it part: a key the type requires that
 * the reply lacks, a key the reply carries that the type does not know, a
 * value of another kind. Empty when they agree.
 */
export function wireMismatches(shape: Shape<object>, value: unknown, path = 'reply'): string[] {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [`${path}: not an object`];
  const out: string[] = [];
  const record = value as Record<string, unknown>;
  const rules = shape as Record<string, Rule>;
  for (const [key, rule] of Object.entries(rules)) {
    if (!(key in record)) {
      if (!rule.optional) out.push(`${path}.${key}: missing`);
    } else check(rule, record[key], `${path}.${key}`, out);
  }
  for (const key of Object.keys(record)) if (!(key in rules)) out.push(`${path}.${key}: not in the page's type`);
  return out;
}
