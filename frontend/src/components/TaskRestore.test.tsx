import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { task, type FakeBridge } from '../../test/fakeBridge';
import { account, advance, renderApp, storeBook, useFakeClock } from '../../test/renderApp';
import { AUTO_RESTORE_KEY, KEPT_TASKS_KEY, SESSION_SEEN_KEY, type KeptTask } from '../lib/keptTasks';
import type { AutoClaimConfig, TaskInfo } from '../lib/types';

const listing = (tasks: TaskInfo[]) => ({ success: true, message: '任务列表获取成功', tasks });
const offers = () => screen.queryAllByTestId('restore-offer');
const keptJson = () => localStorage.getItem(KEPT_TASKS_KEY) ?? '[]';
const keptIds = () => (JSON.parse(keptJson()) as KeptTask[]).map((t) => t.taskId);
const startCalls = (bridge: FakeBridge) => bridge.app.StartAccountTask.mock.calls.map(([c]) => c as AutoClaimConfig);

/** A kept task as the page stores it; labels from the fake label lists unless a case changes them. */
function kept(taskId: string, accountId: string, change: Record<string, unknown> = {}): KeptTask {
  return {
    taskId,
    accountId,
    labelNames: { step: '小学', subject: '数学', clueType: '试题' },
    config: {
      ServerBaseURL: '',
      TaskType: 'audittask',
      ClaimLimit: 5,
      Interval: 2,
      MaxPages: 0,
      ConcurrentClaims: 10,
      StepID: 1,
      SubjectID: 11,
      ClueTypeID: 21,
      IncludeKeywords: ['函数'],
      ExcludeKeywords: ['作文'],
      StartTime: '',
      EndTime: '',
      TaskLabel: '甲',
      ThrottleBackoff: true,
      ...change,
    },
  };
}

function seed(tasks: KeptTask[], autoRestore = false) {
  localStorage.setItem(KEPT_TASKS_KEY, JSON.stringify(tasks));
  if (autoRestore) localStorage.setItem(AUTO_RESTORE_KEY, '1');
}

function numberedStarts(bridge: FakeBridge) {
  let n = 0;
  bridge.app.StartAccountTask.mockImplementation(async () => ({
    success: true,
    message: '自动认领任务已启动',
    taskId: `task_new_${++n}`,
  }));
}

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

describe('keeping running tasks', () => {
  it('keeps a started task under its account id with the config the page sent, without its cookie', async () => {
    storeBook([account('甲', 'SESSION=secret-甲')]);
    const { bridge } = await renderApp();
    fireEvent.click(screen.getByRole('button', { name: /启动自动认领/ }));
    await advance();

    const sent = startCalls(bridge)[0];
    const stored = JSON.parse(keptJson()) as KeptTask[];
    expect(stored).toHaveLength(1);
    expect(stored[0].taskId).toBe('task_a_1');
    expect(stored[0].accountId).toBe('acc_甲');
    const { Cookie, ...withoutCookie } = sent;
    expect(Cookie).toBe('SESSION=secret-甲');
    expect(stored[0].config).toEqual(withoutCookie);
    expect(keptJson()).not.toContain('secret');
    expect(keptJson()).not.toContain('Cookie');
  });

  it.each<[string, (b: FakeBridge) => Promise<void>]>([
    [
      'stopped by the worker',
      async () => {
        fireEvent.click(screen.getByRole('button', { name: '停止' }));
        await advance();
      },
    ],
    [
      'stopped with all the others',
      async () => {
        fireEvent.click(screen.getByRole('button', { name: /停止所有任务/ }));
        await advance();
      },
    ],
    [
      'stopped at its limit',
      async (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_a_1', false, 5)]));
        await advance(2000);
      },
    ],
    [
      'removed',
      async (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_a_1', false, 5)]));
        await advance(2000);
        // Kept again by another window of the page: the removal still forgets it.
        seed([kept('task_a_1', 'acc_甲')]);
        fireEvent.click(screen.getByRole('button', { name: '移除' }));
        await advance();
      },
    ],
  ])('forgets a task %s', async (_case, act) => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp((b) => b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_a_1')])));
    fireEvent.click(screen.getByRole('button', { name: /启动自动认领/ }));
    await advance(2000);
    expect(keptIds()).toEqual(['task_a_1']);
    await act(bridge);
    expect(keptIds()).toEqual([]);
  });
});

describe('restoring at the next start', () => {
  // One task per case beside a fine one, so each refusal is seen next to a restart.
  it.each<[string, KeptTask, string]>([
    ['its account is gone', kept('task_old_2', 'acc_丙', { TaskLabel: '丙' }), '账户已被删除'],
    ['its 学段 is no longer offered', kept('task_old_2', 'acc_乙', { StepID: 3 }), '标签已不再提供：学段 小学'],
    [
      'its 学科 and 类型 are no longer offered',
      kept('task_old_2', 'acc_乙', { SubjectID: 13, ClueTypeID: 22 }),
      '标签已不再提供：学科 数学、类型 试题',
    ],
  ])('with the switch off, offers both and refuses the one whose %s', async (_case, refused, reason) => {
    storeBook([account('甲'), account('乙')]);
    seed([kept('task_old_1', 'acc_甲'), refused]);
    const { bridge } = await renderApp(numberedStarts);

    const [fine, bad] = offers().map((o) => within(o));
    expect(fine.getByText('审核 · 小学/数学/试题 · 包含: 函数 · 排除: 作文')).toBeTruthy();
    expect(fine.getByText('可恢复')).toBeTruthy();
    expect(bad.getByText('无法恢复')).toBeTruthy();
    expect(bad.getByText(reason)).toBeTruthy();
    expect(bridge.app.StartAccountTask).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: '恢复任务' }));
    await advance();
    expect(startCalls(bridge)).toEqual([{ ...kept('task_old_1', 'acc_甲').config, Cookie: 'cookie-甲' }]);
    expect(fine.getByText('已恢复')).toBeTruthy();
    // The restarted task is kept under its new id; the refused one stays until dismissed.
    expect(keptIds()).toEqual(['task_old_2', 'task_new_1']);
    expect(keptJson()).not.toContain('cookie-');
  });

  it.each([
    ['on', true, ['task_new_1', 'task_new_2']],
    ['off', false, []],
  ])('with the switch %s, restarts the fine tasks without asking (or does not)', async (_case, on, started) => {
    storeBook([account('甲'), account('乙')]);
    seed([kept('task_old_1', 'acc_甲'), kept('task_old_2', 'acc_丙'), kept('task_old_3', 'acc_乙')], on);
    const { bridge } = await renderApp((b) => {
      numberedStarts(b);
      b.app.GetAllTasksStatus.mockImplementation(async () => listing(started.map((id) => task(id))));
    });
    await advance();
    expect(startCalls(bridge).map((c) => c.Cookie)).toEqual(on ? ['cookie-甲', 'cookie-乙'] : []);
    expect((screen.getByRole('checkbox', { name: '启动时自动恢复任务' }) as HTMLInputElement).checked).toBe(on);
    expect(within(offers()[1]).getByText('账户已被删除')).toBeTruthy();
    // Restarted tasks are polled like started ones.
    await advance(2000);
    expect(screen.queryAllByTestId('task-card')).toHaveLength(started.length);
  });

  it('says why a restart failed and offers it again', async () => {
    storeBook([account('甲')]);
    seed([kept('task_old_1', 'acc_甲')]);
    const { bridge } = await renderApp();
    bridge.app.StartAccountTask.mockResolvedValueOnce({ success: false, message: '账户已有任务运行', taskId: '' });
    fireEvent.click(screen.getByRole('button', { name: '恢复任务' }));
    await advance();
    expect(within(offers()[0]).getByText('启动失败: 账户已有任务运行')).toBeTruthy();
    expect(keptIds()).toEqual(['task_old_1']);
    fireEvent.click(screen.getByRole('button', { name: '恢复任务' }));
    await advance();
    expect(bridge.app.StartAccountTask).toHaveBeenCalledTimes(2);
    expect(within(offers()[0]).getByText('已恢复')).toBeTruthy();
    expect(keptIds()).toEqual(['task_a_1']);
  });

  it('keeps the switch in local storage, off until turned on', async () => {
    storeBook([account('甲')]);
    await renderApp();
    const box = screen.getByRole('checkbox', { name: '启动时自动恢复任务' }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    expect(localStorage.getItem(AUTO_RESTORE_KEY)).toBe('1');
  });

  it('keeps members of the config it does not know when restarting', async () => {
    storeBook([account('甲')]);
    seed([kept('task_old_1', 'acc_甲', { RunHours: [{ From: '08:00', To: '12:00' }] })], true);
    const { bridge } = await renderApp(numberedStarts);
    expect(startCalls(bridge)[0]).toMatchObject({ RunHours: [{ From: '08:00', To: '12:00' }], Cookie: 'cookie-甲' });
  });

  it('offers nothing and asks the backend nothing after a reload in the same session', async () => {
    storeBook([account('甲')]);
    seed([kept('task_old_1', 'acc_甲')], true);
    sessionStorage.setItem(SESSION_SEEN_KEY, '1');
    const { bridge } = await renderApp();
    await advance(5000);
    expect(offers()).toHaveLength(0);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
    expect(bridge.app.StartAccountTask).not.toHaveBeenCalled();
    expect(keptIds()).toEqual(['task_old_1']);
  });

  it('does not offer a task the backend still runs (another tab of the dev server)', async () => {
    storeBook([account('甲')]);
    seed([kept('task_old_1', 'acc_甲'), kept('task_old_2', 'acc_甲')], true);
    const { bridge } = await renderApp((b) => {
      numberedStarts(b);
      b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_old_1')]));
    });
    expect(offers()).toHaveLength(1);
    expect(startCalls(bridge)).toHaveLength(1);
    expect(keptIds()).toEqual(['task_old_1', 'task_new_1']);
  });

  it('says why when the label lists cannot be read, and forgets the offer when dismissed', async () => {
    storeBook([account('甲')]);
    seed([kept('task_old_1', 'acc_甲')]);
    await renderApp((b) =>
      b.app.GetTaskLabels.mockResolvedValue({ errno: 401, errmsg: '登录已过期', data: { filter: [] } }),
    );
    expect(within(offers()[0]).getByText('无法核对标签：登录已过期')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '不再恢复' }));
    await advance();
    expect(offers()).toHaveLength(0);
    expect(keptIds()).toEqual([]);
  });

  it('asks the backend for nothing at start when no task was kept', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp();
    await advance(5000);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
    expect(offers()).toHaveLength(0);
  });
});
