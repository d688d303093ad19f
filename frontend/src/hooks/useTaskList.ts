import { useCallback, useEffect, useRef, useState } from 'react';
import { GetAllTasksStatus, RemoveTask, StopAllTasks, StopTask, failureReason, failureText } from '../lib/bridge';
import { forgetAllTasks, forgetTasks } from '../lib/keptTasks';
import { showNotice } from '../lib/notices';
import type { TaskInfo } from '../lib/types';
import { useLatestReply } from './useLatestReply';

export const TASK_POLL_MS = 2000;

export function useTaskList() {
  const [tasks, setTasks] = useState<TaskInfo[]>([]);
  const tasksRef = useRef<TaskInfo[]>([]);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  // A successful stop-all drops listings already under way: they describe tasks
  // that no longer exist and must not bring the panel back. An older listing
  // arriving after a newer one is dropped likewise.
  const listing = useLatestReply();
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

  const refresh = useCallback(async () => {
    const current = listing.begin();
    try {
      const reply = await GetAllTasksStatus();
      if (!current() || !reply?.success) return;
      const next = Array.isArray(reply.tasks) ? reply.tasks : [];
      // A task that stopped (at its limit, or stopped elsewhere) is not one to start again after a restart.
      forgetTasks(next.filter((t) => t.status && !t.status.IsActive).map((t) => t.id));
      const emptied = tasksRef.current.length > 0 && next.length === 0;
      replaceTasks(next);
      if (emptied) stopPolling();
    } catch (e) {
      console.error('获取任务状态失败:', e);
    }
  }, [listing, replaceTasks, stopPolling]);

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
        listing.drop();
        replaceTasks([]);
        stopPolling();
      } else {
        showNotice(`停止失败: ${reply?.message ?? ''}`);
      }
    } catch (e) {
      showNotice(`停止失败: ${failureText(e)}`, 'error', failureReason(e));
    }
  }, [listing, replaceTasks, stopPolling]);

  const revealed = useCallback(() => setRevealId(''), []);

  return { tasks, startPolling, stopOne, removeOne, stopAll, revealId, revealed };
}
