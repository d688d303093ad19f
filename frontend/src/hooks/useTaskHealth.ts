import { useEffect, useState } from 'react';
import { GetAllTasksHealth } from '../lib/bridge';
import type { TaskHealthInfo, TaskInfo } from '../lib/types';
import { useLatestReply } from './useLatestReply';

export type HealthById = ReadonlyMap<string, TaskHealthInfo>;

const NONE: HealthById = new Map();

/**
 * The tasks' health, asked again each time the task poll hands a new listing (the
 * backend pushes nothing), so the cards' lines and the alerts move with the poll.
 * Only the latest of overlapping look-ups applies; a failed one keeps the last answer.
 */
export function useTaskHealth(tasks: readonly TaskInfo[]): HealthById {
  const [health, setHealth] = useState<HealthById>(NONE);
  const lookup = useLatestReply();
  useEffect(() => {
    // No cards to draw it on; entries of tasks gone are never looked up again.
    if (tasks.length === 0) {
      lookup.drop();
      return;
    }
    const current = lookup.begin();
    GetAllTasksHealth().then(
      (reply) => {
        if (!current() || !reply?.Success || !Array.isArray(reply.Tasks)) return;
        setHealth(new Map(reply.Tasks.map((t) => [t.ID, t])));
      },
      (e: unknown) => console.error('获取任务状况失败:', e),
    );
  }, [tasks, lookup]);
  return health;
}
