import { useCallback, useEffect, useRef, useState } from 'react';
import { RemoveTask, StopAllTasks, StopTask, failureReason, failureText } from '../lib/bridge';
import { forgetAllTasks, forgetTasks } from '../lib/keptTasks';
import { showNotice } from '../lib/notices';
import { NO_HEALTH, askTaskPoll, healthById, type HealthById } from '../lib/taskPoll';
import type { TaskInfo } from '../lib/types';
import { useBridgeQuery } from './useBridgeQuery';

export const TASK_POLL_MS = 2000;

export function useTaskList() {
  const [tasks, setTasks] = useState<TaskInfo[]>([]);
  const tasksRef = useRef<TaskInfo[]>([]);
  // The cards' lines and the alerts; a tick whose health look-up failed keeps the last answer.
  const [health, setHealth] = useState<HealthById>(NO_HEALTH);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  // A successful stop-all drops ticks already under way: they describe tasks
  // that no longer exist and must not bring the panel back. An older tick
  // arriving after a newer one is dropped likewise.
  const tick = useBridgeQuery();
  // The task a start just filed: its card is brought into view when it first appears,
  // since at 1024x768 the panel begins below the window's lower edge.
  const [revealId, setRevealId] = useState('');

  const stopPolling = useCallback(() => {
    if (poll.current !== null) clearInterval(poll.current);
    poll.current = null;
  }, []);

  const replaceTasks = useCallback((next: TaskInfo[]) => {
    tasksRef.current = next;
    setTasks(next);
  }, []);

  const refresh = useCallback(
    () =>
      tick.run(askTaskPoll, {
        answer: (reply) => {
          if (!reply.listing?.success) return;
          const next = Array.isArray(reply.listing.tasks) ? reply.listing.tasks : [];
          // A task that stopped (at its limit, or stopped elsewhere) is not one to start again after a restart.
          forgetTasks(next.filter((t) => t.status && !t.status.IsActive).map((t) => t.id));
          const emptied = tasksRef.current.length > 0 && next.length === 0;
          replaceTasks(next);
          const byId = healthById(reply.health);
          if (byId) setHealth(byId);
          if (emptied) stopPolling();
        },
        logAs: '获取任务状态失败:',
      }),
    [tick, replaceTasks, stopPolling],
  );

  const startPolling = useCallback(
    (startedId = '') => {
      if (startedId) setRevealId(startedId);
      if (poll.current !== null) return;
      poll.current = setInterval(() => void refresh(), TASK_POLL_MS);
    },
    [refresh],
  );

  useEffect(() => {
    window.addEventListener('pagehide', stopPolling);
    return () => {
      window.removeEventListener('pagehide', stopPolling);
      stopPolling();
    };
  }, [stopPolling]);

  const stopOne = useCallback(
    async (id: string) => {
      try {
        const reply = await StopTask(id);
        if (reply?.success) {
          forgetTasks([id]);
          showNotice(`任务已停止: ${reply.message}`, 'success');
          void refresh();
        } else {
          showNotice(`停止失败: ${reply?.message ?? ''}`);
        }
      } catch (e) {
        showNotice(`停止失败: ${failureText(e)}`, 'error', failureReason(e));
      }
    },
    [refresh],
  );

  // A card of a task that stopped itself could only be cleared by stopping every task.
  const removeOne = useCallback(
    async (id: string) => {
      try {
        const reply = await RemoveTask(id);
        if (reply?.success) {
          forgetTasks([id]);
          showNotice(reply.message, 'success');
          void refresh();
        } else {
          showNotice(`移除失败: ${reply?.message ?? ''}`);
        }
      } catch (e) {
        showNotice(`移除失败: ${failureText(e)}`, 'error', failureReason(e));
      }
    },
    [refresh],
  );

  const stopAll = useCallback(async () => {
    try {
      const reply = await StopAllTasks();
      if (reply?.success) {
        forgetAllTasks();
        showNotice(`已停止所有任务: ${reply.message}`, 'success');
        tick.drop();
        replaceTasks([]);
        stopPolling();
      } else {
        showNotice(`停止失败: ${reply?.message ?? ''}`);
      }
    } catch (e) {
      showNotice(`停止失败: ${failureText(e)}`, 'error', failureReason(e));
    }
  }, [tick, replaceTasks, stopPolling]);

  const revealed = useCallback(() => setRevealId(''), []);

  return { tasks, health, startPolling, stopOne, removeOne, stopAll, revealId, revealed };
}
