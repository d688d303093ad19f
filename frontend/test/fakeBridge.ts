import { vi } from 'vitest';
import type {
  ClaimHistoryExport,
  ClaimHistoryFileReply,
  ClaimHistoryReply,
  ClaimStatsReply,
  HistoryFilter,
  HistoryQuery,
  LabelGroup,
  MultiTaskListResponse,
  TaskHealthInfo,
  TaskHealthListResponse,
  TaskInfo,
} from '../src/lib/types';

export function labelGroups(): LabelGroup[] {
  return [
    {
      id: 'step',
      name: '学段',
      type: 'radio',
      list: [
        { id: 1, name: '小学' },
        { id: 2, name: '初中' },
      ],
    },
    {
      id: 'subject',
      name: '学科',
      type: 'radio',
      list: [
        { id: 11, name: '数学' },
        { id: 12, name: '语文' },
      ],
    },
    { id: 'clueType', name: '类型', type: 'radio', list: [{ id: 21, name: '试题' }] },
  ];
}

export function task(id: string, active = true, claims = 0, lastError = ''): TaskInfo {
  return {
    id,
    accountName: id.split('_')[1] ?? '',
    status: { IsActive: active, SuccessfulClaims: claims, LastError: lastError },
  };
}

/** A task's health as the backend reports a task running well; cases change what they test. */
export function health(id: string, change: Partial<TaskHealthInfo> = {}): TaskHealthInfo {
  return {
    ID: id,
    SinceListOkMs: 500,
    StallAfterMs: 30_000,
    Stalled: false,
    Refused: 0,
    LastRefusal: '',
    LoginExpired: false,
    BackoffMs: 0,
    Resting: false,
    NextStart: '',
    ...change,
  };
}

/** A backend whose replies tests replace per case; installed where the shell's bridge script puts it. */
export function installFakeBridge() {
  const app = {
    GetUserInfo: vi.fn(async (cookie: string) => ({
      errno: 0,
      errmsg: '',
      data: { userName: `user-of-${cookie}`, avatar: '', roleLinks: [], roleNames: [] },
    })),
    GetTaskLabels: vi.fn(async (_type: string, _cookie: string) => ({
      errno: 0,
      errmsg: '',
      data: { filter: labelGroups() },
    })),
    StartAccountTask: vi.fn(async (_config: unknown) => ({
      success: true,
      message: '自动认领任务已启动',
      taskId: 'task_a_1',
    })),
    GetAllTasksStatus: vi.fn(async (): Promise<MultiTaskListResponse> => ({
      success: true,
      message: '任务列表获取成功',
      tasks: [],
    })),
    GetAllTasksHealth: vi.fn(async (): Promise<TaskHealthListResponse> => ({
      Success: true,
      Message: '任务状况获取成功',
      Tasks: [],
    })),
    StopTask: vi.fn(async (taskId: string) => ({ success: true, message: '自动认领任务已停止', taskId })),
    StopAllTasks: vi.fn(async () => ({ success: true, message: '已停止 0 个任务' })),
    RemoveTask: vi.fn(async (taskId: string) => ({ success: true, message: '任务已移除', taskId })),
    // A kept history with nothing in it yet.
    GetClaimHistory: vi.fn(async (_query: HistoryQuery): Promise<ClaimHistoryReply> => ({
      Success: true,
      Message: '',
      Rows: [],
      Total: 0,
      StoreError: '',
    })),
    GetClaimStats: vi.fn(async (_filter: HistoryFilter): Promise<ClaimStatsReply> => ({
      Success: true,
      Message: '',
      Days: [],
      Hours: [],
      StoreError: '',
    })),
    // The usual start: the file was there to use.
    GetClaimHistoryFile: vi.fn(async (): Promise<ClaimHistoryFileReply> => ({
      Success: true,
      Message: '历史记录文件正常',
      File: '/home/worker/.local/share/quorvane/history.sqlite3',
      DamagedFile: '',
      NewerFile: '',
    })),
    ExportClaimHistory: vi.fn(async (_filter: HistoryFilter): Promise<ClaimHistoryExport> => ({
      Success: true,
      Message: '',
      FileName: 'claim-history.csv',
      Csv: 'SentAt,Account\r\n',
    })),
  };
  const openExternal = vi.fn();
  window.quorvane = { App: app, openExternal };
  return { app, openExternal };
}

export type FakeBridge = ReturnType<typeof installFakeBridge>;

/** A promise the test settles by hand, to hold a reply back. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
