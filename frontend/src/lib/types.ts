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

/** The operations the shell binds under the backend object. */
export interface BackendApp {
  GetUserInfo(cookie: string): Promise<UserInfoReply>;
  GetTaskLabels(taskType: string, cookie: string): Promise<LabelReply>;
  StartAccountTask(config: AutoClaimConfig): Promise<MultiTaskResponse>;
  GetAllTasksStatus(): Promise<MultiTaskListResponse>;
  StopTask(taskId: string): Promise<MultiTaskResponse>;
  StopAllTasks(): Promise<MultiTaskResponse>;
  RemoveTask(taskId: string): Promise<MultiTaskResponse>;
}
