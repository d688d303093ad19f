import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, health, installFakeBridge, task, type FakeBridge } from '../../test/fakeBridge';
import { advance, useFakeClock } from '../../test/renderApp';
import type { MultiTaskListResponse, TaskHealthInfo, TaskHealthListResponse, TaskInfo } from '../lib/types';
import { TASK_POLL_MS, useTaskList } from './useTaskList';

const listing = (tasks: TaskInfo[]): MultiTaskListResponse => ({ success: true, message: '任务列表获取成功', tasks });
const healthReply = (tasks: TaskHealthInfo[]): TaskHealthListResponse => ({
  Success: true,
  Message: '任务状况获取成功',
  Tasks: tasks,
});

const ID = 'task_甲_1';

function polling(bridge: FakeBridge) {
  const hook = renderHook(() => useTaskList());
  act(() => hook.result.current.startPolling());
  return { hook, bridge };
}

let bridge: FakeBridge;

beforeEach(() => {
  useFakeClock();
  bridge = installFakeBridge();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('the task poll tick', () => {
  it('asks for the listing and the health together, once per tick, every 2000 ms', async () => {
    const held = deferred<MultiTaskListResponse>();
    bridge.app.GetAllTasksStatus.mockReturnValue(held.promise);
    polling(bridge);
    await advance(TASK_POLL_MS - 1);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
    expect(bridge.app.GetAllTasksHealth).not.toHaveBeenCalled();
    await advance(1);
    // The listing is still under way: the health was not waiting for it.
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetAllTasksHealth).toHaveBeenCalledTimes(1);
    await advance(TASK_POLL_MS);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(2);
    expect(bridge.app.GetAllTasksHealth).toHaveBeenCalledTimes(2);
  });

  // The first tick lists the task with a stall; the second tick's replies are the case's.
  it.each<{
    name: string;
    second: (b: FakeBridge) => void;
    claims: number;
    sinceListOkMs: number | undefined;
  }>([
    {
      name: 'both answers apply',
      second: (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID, true, 3)]));
        b.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { SinceListOkMs: 800 })]));
      },
      claims: 3,
      sinceListOkMs: 800,
    },
    {
      name: 'a failed health look-up keeps the new listing and the last health',
      second: (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID, true, 3)]));
        b.app.GetAllTasksHealth.mockRejectedValue('下游超时');
      },
      claims: 3,
      sinceListOkMs: 31_000,
    },
    {
      name: 'a refused health reply keeps the new listing and the last health',
      second: (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID, true, 3)]));
        b.app.GetAllTasksHealth.mockResolvedValue({ Success: false, Message: '任务状况获取失败', Tasks: [] });
      },
      claims: 3,
      sinceListOkMs: 31_000,
    },
    {
      name: 'a failed listing keeps both, whatever the health said',
      second: (b) => {
        b.app.GetAllTasksStatus.mockRejectedValue('下游超时');
        b.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { SinceListOkMs: 800 })]));
      },
      claims: 1,
      sinceListOkMs: 31_000,
    },
    {
      name: 'a refused listing keeps both',
      second: (b) => {
        b.app.GetAllTasksStatus.mockResolvedValue({ success: false, message: '任务列表获取失败', tasks: [] });
        b.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { SinceListOkMs: 800 })]));
      },
      claims: 1,
      sinceListOkMs: 31_000,
    },
  ])('$name', async ({ second, claims, sinceListOkMs }) => {
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID, true, 1)]));
    bridge.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { SinceListOkMs: 31_000 })]));
    const { hook } = polling(bridge);
    await advance(TASK_POLL_MS);
    expect(hook.result.current.health.get(ID)?.SinceListOkMs).toBe(31_000);

    second(bridge);
    await advance(TASK_POLL_MS);
    expect(hook.result.current.tasks.map((t) => t.status?.SuccessfulClaims)).toEqual([claims]);
    expect(hook.result.current.health.get(ID)?.SinceListOkMs).toBe(sinceListOkMs);
  });

  it('logs a failed health look-up and keeps polling', async () => {
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID)]));
    bridge.app.GetAllTasksHealth.mockRejectedValue('down');
    polling(bridge);
    await advance(TASK_POLL_MS * 2);
    expect(console.error).toHaveBeenCalledWith('获取任务状况失败:', 'down');
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(2);
  });

  it('hands the listing and the health over in one render', async () => {
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([task(ID)]));
    bridge.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID)]));
    const seen: [number, number][] = [];
    const hook = renderHook(() => {
      const list = useTaskList();
      seen.push([list.tasks.length, list.health.size]);
      return list;
    });
    act(() => hook.result.current.startPolling());
    await advance(TASK_POLL_MS);
    // Never a listing drawn against the health of the tick before.
    expect(seen).not.toContainEqual([1, 0]);
    expect(seen.at(-1)).toEqual([1, 1]);
  });

  it('drops a tick under way once every task is stopped', async () => {
    const held = deferred<MultiTaskListResponse>();
    bridge.app.GetAllTasksStatus.mockReturnValue(held.promise);
    bridge.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID)]));
    const { hook } = polling(bridge);
    await advance(TASK_POLL_MS);
    await act(() => hook.result.current.stopAll());
    held.resolve(listing([task(ID)]));
    await advance();
    expect(hook.result.current.tasks).toEqual([]);
    expect(hook.result.current.health.size).toBe(0);
  });
});
