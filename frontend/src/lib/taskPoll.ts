import { GetAllTasksHealth, GetAllTasksStatus } from './bridge';
import type { MultiTaskListResponse, TaskHealthInfo, TaskHealthListResponse } from './types';

export type HealthById = ReadonlyMap<string, TaskHealthInfo>;

export const NO_HEALTH: HealthById = new Map();

/** One tick of the task poll: the listing, and the health its cards and alerts read beside it. */
export interface TaskPollReply {
  listing: MultiTaskListResponse;
  /** Null when the health look-up failed: the listing still applies, and the last health stands. */
  health: TaskHealthListResponse | null;
}

/**
 * Asks for the listing and the tasks' health together, so that both arrive in one round trip and
 * the cards, their lines and the alerts move at the same poll. Only a failed listing fails the tick.
 */
export async function askTaskPoll(): Promise<TaskPollReply> {
  const [listing, health] = await Promise.all([
    GetAllTasksStatus(),
    GetAllTasksHealth().catch((e: unknown) => {
      console.error('获取任务状况失败:', e);
      return null;
    }),
  ]);
  return { listing, health };
}

/** The health reply by task id, or null when it brings nothing to use (refused, or no list). */
export function healthById(reply: TaskHealthListResponse | null): HealthById | null {
  if (!reply?.Success || !Array.isArray(reply.Tasks)) return null;
  return new Map(reply.Tasks.map((t) => [t.ID, t]));
}
