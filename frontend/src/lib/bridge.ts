import type {
  AutoClaimConfig,
  BackendApp,
  LabelReply,
  MultiTaskListResponse,
  MultiTaskResponse,
  UserInfoReply,
} from './types';

/**
 * The object that the window's bridge script (and the dev server's, for work in a
 * plain browser) defines before the page script runs. This is the only place
 * that knows its path; every backend call of the page goes through here.
 */
export interface ShellBridge {
  App: BackendApp;
  openExternal(address: string): unknown;
}

declare global {
  interface Window {
    quorvane?: ShellBridge;
  }
}

function shell(): ShellBridge {
  const bridge = window.quorvane;
  if (!bridge) throw new Error('后端桥接不可用');
  return bridge;
}

// async so that a missing bridge or operation becomes a rejected call with an
// Error, as the callers expect, rather than a throw inside their event handler.
async function call<K extends keyof BackendApp>(
  operation: K,
  ...args: Parameters<BackendApp[K]>
): Promise<Awaited<ReturnType<BackendApp[K]>>> {
  const app = shell().App;
  const fn = app?.[operation] as ((...a: unknown[]) => Promise<unknown>) | undefined;
  if (typeof fn !== 'function') throw new Error(`后端操作 ${operation} 不可用`);
  return (await fn.apply(app, args)) as Awaited<ReturnType<BackendApp[K]>>;
}

export const GetUserInfo = (cookie: string): Promise<UserInfoReply> => call('GetUserInfo', cookie);

export const GetTaskLabels = (taskType: string, cookie: string): Promise<LabelReply> =>
  call('GetTaskLabels', taskType, cookie);

export const StartAccountTask = (config: AutoClaimConfig): Promise<MultiTaskResponse> =>
  call('StartAccountTask', config);

export const GetAllTasksStatus = (): Promise<MultiTaskListResponse> => call('GetAllTasksStatus');

export const StopTask = (taskId: string): Promise<MultiTaskResponse> => call('StopTask', taskId);

export const StopAllTasks = (): Promise<MultiTaskResponse> => call('StopAllTasks');

/** Asks the shell to open the address in the system browser; the worker gets no notice either way. */
export function openInBrowser(address: string): void {
  try {
    const result = shell().openExternal(address);
    if (result && typeof (result as Promise<unknown>).catch === 'function') {
      (result as Promise<unknown>).catch((e: unknown) => console.warn('打开链接失败:', e));
    }
  } catch (e) {
    console.warn('打开链接失败:', e);
  }
}

/**
 * The text a notice shows for a rejected call. The backend rejects with its
 * failure as a plain string, which is deliberately not shown; only faults of the
 * page's own call (Error objects) are.
 */
export function failureText(reason: unknown): string {
  return reason instanceof Error ? reason.message : '网络连接失败';
}
