// Reply and request shapes as the backend sends and receives them (JSON keys).

export type TaskType = 'audittask' | 'producetask';

export interface AutoClaimConfig {
  ServerBaseURL: string;
  Cookie: string;
  TaskType: string;
  ClaimLimit: number;
  Interval: number;
  MaxPages: number;
  ConcurrentClaims: number;
  StepID: number;
  SubjectID: number;
  ClueTypeID: number;
  IncludeKeywords: string[];
  ExcludeKeywords: string[];
  StartTime: string;
  EndTime: string;
  TaskLabel: string;
  /**
   * Waits when the platform answers 429 or 503 (on unless false). Sent on start;
   * the task listing does not carry it.
   */
  ThrottleBackoff?: boolean;
  /**
   * The daily hours the task claims in, local "HH:MM" (an end before the start runs across
   * midnight); absent: any hour. Sent on start; the task listing does not carry them.
   */
  RunFrom?: string;
  RunUntil?: string;
}

export interface ClaimStatus {
  SuccessfulClaims: number;
  LastError: string;
  IsActive: boolean;
  LastResponse?: unknown;
  ActiveTasks?: number;
  AttemptCount?: number;
}

export interface TaskInfo {
  id: string;
  accountName: string;
  config?: AutoClaimConfig;
  status: ClaimStatus;
  createdAt?: string;
}

export interface MultiTaskResponse {
  success: boolean;
  message: string;
  taskId?: string;
}

export interface MultiTaskListResponse {
  success: boolean;
  message: string;
  tasks: TaskInfo[];
}

export interface LabelEntry {
  id: number;
  name: string;
}

export interface LabelGroup {
  id: string;
  name: string;
  type?: string;
  list: LabelEntry[] | null;
}

export interface LabelReply {
  errno?: number;
  errmsg?: string;
  data?: { filter?: LabelGroup[] | null } | null;
}

export interface UserInfoReply {
  errno?: number;
  errmsg?: string;
  data?: {
    userName?: string;
    avatar?: string;
    roleLinks?: string[] | null;
    roleNames?: string[] | null;
  } | null;
}

export type ClaimOutcome = 'claimed' | 'refused' | 'failed';

/** What the history operations are asked for; times are milliseconds since the epoch. */
export interface HistoryFilter {
  From?: number;
  To?: number;
  Account?: string;
  Outcome?: ClaimOutcome;
}

export interface HistoryQuery extends HistoryFilter {
  Offset?: number;
  Limit?: number;
}

export interface HistoryRow {
  ID: number;
  /** RFC 3339 with the machine's local offset. */
  SentAt: string;
  Account: string;
  TaskID: string;
  TaskType: string;
  ItemID: string;
  ItemName: string;
  Stage: string;
  Subject: string;
  PublishTime: string;
  Outcome: ClaimOutcome;
  SuccessCount: number;
  Message: string;
  LatencyMs: number;
}

export interface ClaimHistoryReply {
  Success: boolean;
  Message: string;
  Rows: HistoryRow[];
  Total: number;
  /** Why recent claims could not be written; empty while writes succeed. */
  StoreError: string;
}

export interface DayFigures {
  Day: string;
  Account: string;
  ItemsClaimed: number;
  Claimed: number;
  Refused: number;
  Failed: number;
  MedianLatencyMs: number | null;
  P90LatencyMs: number | null;
  MedianPublishToClaimSeconds: number | null;
}

export interface HourCount {
  Start: string;
  ItemsClaimed: number;
}

export interface ClaimStatsReply {
  Success: boolean;
  Message: string;
  Days: DayFigures[];
  /** The last 24 local hours, oldest first. */
  Hours: HourCount[];
  StoreError: string;
}

export interface ClaimHistoryExport {
  Success: boolean;
  Message: string;
  FileName: string;
  Csv: string;
}

/** Which file the history is kept in, and what the start did with one it could not use. */
export interface ClaimHistoryFileReply {
  Success: boolean;
  /** What the worker is told; names the files kept aside. */
  Message: string;
  File: string;
  /** Where a damaged file was moved, renamed with the time of the start; empty when none was. */
  DamagedFile: string;
  /** A newer version's file, left untouched; empty when none was. */
  NewerFile: string;
}

/** What a task's card shows beyond its counts (GetAllTasksHealth). */
export interface TaskHealthInfo {
  ID: string;
  /** Since the last list reply the task could use; null before the first. */
  SinceListOkMs: number | null;
  StallAfterMs: number;
  Stalled: boolean;
  Refused: number;
  LastRefusal: string;
  LoginExpired: boolean;
  /** Time left before the task lists again after a 429 or 503; 0 when not waiting. */
  BackoffMs: number;
  /** Running but outside its run hours: no pass starts and no stall is counted. */
  Resting: boolean;
  /** While resting, the local "HH:MM" the hours begin; else "". */
  NextStart: string;
}

export interface TaskHealthListResponse {
  Success: boolean;
  Message: string;
  Tasks: TaskHealthInfo[];
}

/** The operations the shell binds under the backend object. */
export interface BackendApp {
  GetUserInfo(cookie: string): Promise<UserInfoReply>;
  GetTaskLabels(taskType: string, cookie: string): Promise<LabelReply>;
  StartAccountTask(config: AutoClaimConfig): Promise<MultiTaskResponse>;
  GetAllTasksStatus(): Promise<MultiTaskListResponse>;
  GetAllTasksHealth(): Promise<TaskHealthListResponse>;
  StopTask(taskId: string): Promise<MultiTaskResponse>;
  StopAllTasks(): Promise<MultiTaskResponse>;
  RemoveTask(taskId: string): Promise<MultiTaskResponse>;
  GetClaimHistory(query: HistoryQuery): Promise<ClaimHistoryReply>;
  GetClaimStats(filter: HistoryFilter): Promise<ClaimStatsReply>;
  ExportClaimHistory(filter: HistoryFilter): Promise<ClaimHistoryExport>;
  GetClaimHistoryFile(): Promise<ClaimHistoryFileReply>;
}
