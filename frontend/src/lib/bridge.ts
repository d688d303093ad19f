import type {
  AutoClaimConfig,
  BackendApp,
  ClaimHistoryExport,
  ClaimHistoryFileReply,
  ClaimHistoryReply,
  ClaimStatsReply,
  HistoryFilter,
  HistoryQuery,
  LabelReply,
  MultiTaskListResponse,
  MultiTaskResponse,
  TaskHealthListResponse,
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
  /**
   * The window's native save dialog: resolves true once the text is written,
   * false when the worker cancelled. The dev server's bridge has none. The page
   * saves through saveFileAs, which also names the file.
   */
  saveFile?(suggestedName: string, text: string): Promise<boolean>;
  /**
   * The window's native save dialog, opening in the worker's documents folder:
   * resolves the name of the file the shell wrote (the worker may have changed
   * the one offered) once the write is done, null when the worker cancelled; a
   * failed write rejects with the shell's text. The dev server's bridge offers
   * it when started with a folder to save into; elsewhere the page falls back
   * to a browser download, which nothing confirms.
   */
  saveFileAs?(suggestedName: string, text: string): Promise<string | null>;
  /**
   * The key for the cookies at rest, from the system's secret store, already
   * imported as non-extractable; null when no secret service answers. The
   * window's shell hands it out once per page load; the dev server has none.
   */
  cookieKey?(): Promise<CryptoKey | null>;
  /**
   * Whether the program starts with the worker's desktop session (an autostart
   * entry on Linux, the user's Run key on Windows). Only the window's shell has
   * it: a page in a plain browser has no program to start.
   */
  startsWithSession?(): Promise<boolean>;
  /** Turns that start on or off; resolves the state the shell then reads back. */
  setStartsWithSession?(on: boolean): Promise<boolean>;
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

/** Per task: the list's last answer, stall, refusals, login and back-off; for the cards and alerts. */
export const GetAllTasksHealth = (): Promise<TaskHealthListResponse> => call('GetAllTasksHealth');

export const StopTask = (taskId: string): Promise<MultiTaskResponse> => call('StopTask', taskId);

export const StopAllTasks = (): Promise<MultiTaskResponse> => call('StopAllTasks');

/** Clears a task that stopped itself; the backend refuses one still running. */
export const RemoveTask = (taskId: string): Promise<MultiTaskResponse> => call('RemoveTask', taskId);

export const GetClaimHistory = (query: HistoryQuery): Promise<ClaimHistoryReply> => call('GetClaimHistory', query);

export const GetClaimStats = (filter: HistoryFilter): Promise<ClaimStatsReply> => call('GetClaimStats', filter);

export const ExportClaimHistory = (filter: HistoryFilter): Promise<ClaimHistoryExport> =>
  call('ExportClaimHistory', filter);

/** The history's file, and whether the start had to set a damaged or newer one aside. */
export const GetClaimHistoryFile = (): Promise<ClaimHistoryFileReply> => call('GetClaimHistoryFile');

/** The shell's save dialog, naming the file written, when it has one; undefined in a plain browser. */
export function shellSaveFileAs(): ShellBridge['saveFileAs'] {
  const bridge = window.quorvane;
  return typeof bridge?.saveFileAs === 'function' ? bridge.saveFileAs.bind(bridge) : undefined;
}

/** The shell's switch for starting with the desktop session; undefined where it has none. */
export interface SessionStart {
  read(): Promise<boolean>;
  set(on: boolean): Promise<boolean>;
}

export function shellSessionStart(): SessionStart | undefined {
  const bridge = window.quorvane;
  if (typeof bridge?.startsWithSession !== 'function' || typeof bridge.setStartsWithSession !== 'function') {
    return undefined;
  }
  return {
    read: bridge.startsWithSession.bind(bridge),
    set: bridge.setStartsWithSession.bind(bridge),
  };
}

/** The secret store's key for the cookies at rest; null where the shell offers none. */
export async function shellCookieKey(): Promise<CryptoKey | null> {
  const bridge = window.quorvane;
  if (typeof bridge?.cookieKey !== 'function') return null;
  return (await bridge.cookieKey()) ?? null;
}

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

// Longer reasons are cut: a notice is no place for a whole reply body.
const REASON_LIMIT = 300;
// Shorter pieces of a cookie are too common to blank out wherever they appear.
const SHORTEST_SECRET_PIECE = 6;

function secretPieces(cookies: readonly string[]): string[] {
  const pieces = new Set<string>();
  for (const cookie of cookies) {
    if (cookie.length >= SHORTEST_SECRET_PIECE) pieces.add(cookie);
    for (const part of cookie.split(';')) {
      const value = part.slice(part.indexOf('=') + 1).trim();
      if (value.length >= SHORTEST_SECRET_PIECE) pieces.add(value);
    }
  }
  return [...pieces].sort((a, b) => b.length - a.length);
}

/**
 * The backend's own reason for a rejected call, for the smaller second line of
 * its notice; "" for a fault of the page's own call, whose message is already
 * the notice. Every cookie the page knows, and each of its values, is blanked
 * out: a reason may quote a request.
 */
export function failureReason(reason: unknown, cookies: readonly string[] = []): string {
  // The bridges reject with plain text; anything else has no reason to give.
  if (typeof reason !== 'string') return '';
  let text = reason;
  for (const piece of secretPieces(cookies)) text = text.split(piece).join('***');
  text = text.trim();
  return text.length > REASON_LIMIT ? `${text.slice(0, REASON_LIMIT)}…` : text;
}
