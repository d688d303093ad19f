import { useCallback, useEffect, useRef, useState } from 'react';
import type { Account } from '../lib/accountStorage';
import { GetAllTasksStatus, GetTaskLabels, StartAccountTask, failureText } from '../lib/bridge';
import {
  ACCOUNT_GONE_REASON,
  firstPageOfSession,
  forgetTasks,
  keepTask,
  missingLabels,
  readAutoRestore,
  readKeptTasks,
  writeAutoRestore,
  type KeptTask,
} from '../lib/keptTasks';
import { showNotice } from '../lib/notices';
import { rememberTaskLabelNames } from '../lib/taskSummary';
import type { AutoClaimConfig, LabelGroup } from '../lib/types';
import { useLatest } from './useLatest';

export type OfferState = 'offered' | 'restoring' | 'restored' | 'refused';

export interface RestoreOffer {
  task: KeptTask;
  accountName: string;
  state: OfferState;
  /** Why it is not started again; "" while it can be. */
  reason: string;
}

interface BookView {
  loaded: boolean;
  accounts: Account[];
}

async function labelsOf(type: string, cookie: string): Promise<LabelGroup[] | string> {
  try {
    const reply = await GetTaskLabels(type, cookie);
    if (reply?.errno !== 0) return `无法核对标签：${reply?.errmsg || `错误码: ${reply?.errno ?? '未知'}`}`;
    return Array.isArray(reply.data?.filter) ? reply.data.filter : [];
  } catch (e) {
    return `无法核对标签：${failureText(e)}`;
  }
}

/** Why a kept task cannot be started again with this book, or "" when it can. */
async function refusal(task: KeptTask, account: Account | undefined): Promise<string> {
  if (!account) return ACCOUNT_GONE_REASON;
  const groups = await labelsOf(task.config.TaskType, account.cookie);
  return typeof groups === 'string' ? groups : missingLabels(task, groups);
}

/**
 * The tasks that ran when the program last closed: offered at the next start,
 * or started again at once with the auto-restore switch on. A reload offers
 * nothing; tasks the backend still runs (a new tab of the dev server) are not offered.
 */
export function useTaskRestore(book: BookView, onRestarted: (taskId: string) => void) {
  const [offers, setOffers] = useState<RestoreOffer[]>([]);
  const [autoRestore, setAutoRestoreState] = useState(readAutoRestore);
  const accountsRef = useLatest(book.accounts);
  const onRestartedRef = useLatest(onRestarted);
  const checked = useRef(false);

  const setState = useCallback((taskId: string, state: OfferState, reason = '') => {
    setOffers((all) => all.map((o) => (o.task.taskId === taskId ? { ...o, state, reason } : o)));
  }, []);

  const restart = useCallback(
    async (offer: RestoreOffer) => {
      const account = accountsRef.current.find((a) => a.id === offer.task.accountId);
      if (!account) {
        setState(offer.task.taskId, 'refused', ACCOUNT_GONE_REASON);
        return;
      }
      setState(offer.task.taskId, 'restoring');
      const config = { ...offer.task.config, Cookie: account.cookie } as AutoClaimConfig;
      try {
        const reply = await StartAccountTask(config);
        if (!reply?.success) {
          setState(offer.task.taskId, 'offered', `启动失败: ${reply?.message ?? ''}`);
          return;
        }
        const taskId = reply.taskId ?? '';
        forgetTasks([offer.task.taskId]);
        keepTask(taskId, account.id, config, offer.task.labelNames);
        rememberTaskLabelNames(taskId, offer.task.labelNames);
        setState(offer.task.taskId, 'restored');
        onRestartedRef.current(taskId);
      } catch (e) {
        setState(offer.task.taskId, 'offered', `启动失败: ${failureText(e)}`);
      }
    },
    [accountsRef, onRestartedRef, setState],
  );

  const restartAll = useCallback(
    async (all: RestoreOffer[]) => {
      const startable = all.filter((o) => o.state === 'offered');
      for (const offer of startable) await restart(offer);
      if (startable.length > 0) showNotice(`已恢复上次的任务: ${startable.length} 个`, 'success');
    },
    [restart],
  );

  useEffect(() => {
    if (!book.loaded || checked.current) return;
    checked.current = true;
    // After a reload the backend still runs the kept tasks, and the page shows none until a start.
    if (!firstPageOfSession()) return;
    const kept = readKeptTasks();
    if (kept.length === 0) return;
    void (async () => {
      let running = new Set<string>();
      try {
        const reply = await GetAllTasksStatus();
        if (reply?.success && Array.isArray(reply.tasks)) running = new Set(reply.tasks.map((t) => t.id));
      } catch {
        // Nothing is known to run: every kept task is offered.
      }
      const accounts = accountsRef.current;
      const found: RestoreOffer[] = [];
      for (const task of kept.filter((t) => !running.has(t.taskId))) {
        const account = accounts.find((a) => a.id === task.accountId);
        const reason = await refusal(task, account);
        found.push({
          task,
          accountName: account?.name ?? task.config.TaskLabel,
          state: reason ? 'refused' : 'offered',
          reason,
        });
      }
      setOffers(found);
      if (readAutoRestore()) void restartAll(found);
    })();
  }, [book.loaded, accountsRef, onRestartedRef, restartAll]);

  const offersRef = useLatest(offers);
  const dismiss = useCallback(() => {
    forgetTasks(offersRef.current.filter((o) => o.state !== 'restored').map((o) => o.task.taskId));
    setOffers([]);
  }, [offersRef]);

  const setAutoRestore = useCallback((on: boolean) => {
    setAutoRestoreState(on);
    writeAutoRestore(on);
  }, []);

  return {
    offers,
    autoRestore,
    setAutoRestore,
    restoreAll: () => void restartAll(offers),
    dismiss,
  };
}
