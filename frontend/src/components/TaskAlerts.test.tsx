import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { health, type FakeBridge } from '../../test/fakeBridge';
import { account, advance, renderApp, storeBook, useFakeClock } from '../../test/renderApp';
import { NOTIFY_REFUSED_NOTICE } from '../hooks/useAlerts';
import { currentNotices, subscribeNotices } from '../lib/notices';
import type { TaskHealthInfo, TaskInfo } from '../lib/types';

const ID = 'task_甲_1';

function runningTask(claims = 0, active = true): TaskInfo {
  return {
    id: ID,
    accountName: '甲',
    config: { ClaimLimit: 3, Interval: 1 } as TaskInfo['config'],
    status: { IsActive: active, SuccessfulClaims: claims, LastError: '' },
  };
}

const listing = (tasks: TaskInfo[]) => ({ success: true, message: '任务列表获取成功', tasks });

// Each poll answers with a fresh listing, as the backend does: the health is asked again per listing.
function listTasks(bridge: FakeBridge, ...tasks: TaskInfo[]) {
  bridge.app.GetAllTasksStatus.mockImplementation(async () => listing(structuredClone(tasks)));
}
const healthReply = (tasks: TaskHealthInfo[]) => ({ Success: true, Message: '任务状况获取成功', Tasks: tasks });

/** A stand-in for the browser's Notification: its permission set per case, every one shown kept. */
function installNotification(permission: NotificationPermission, answer: NotificationPermission = permission) {
  const shown: { title: string; body?: string }[] = [];
  const requests = { count: 0 };
  class FakeNotification {
    static permission = permission;
    static async requestPermission() {
      requests.count += 1;
      FakeNotification.permission = answer;
      return answer;
    }
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body });
    }
  }
  vi.stubGlobal('Notification', FakeNotification);
  return { shown, requests };
}

// Every notice the page raised, however briefly it lived, by id.
let raised = new Map<number, string>();
let unsubscribe = () => {};
const noticesRaised = () => [...raised.values()];

/** Starts one task and lets the first listing (and its health look-up) arrive. */
async function started(setup?: (b: FakeBridge) => void) {
  storeBook([account('甲')]);
  const rendered = await renderApp((b) => {
    listTasks(b, runningTask());
    b.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID)]));
    setup?.(b);
  });
  fireEvent.click(screen.getByRole('button', { name: /启动自动认领/ }));
  await advance(2000);
  return rendered;
}

const toggle = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
const cardLines = () => {
  const card = screen.getByTestId('task-card');
  return within(card)
    .queryAllByTestId(/^card-/)
    .map((n) => n.textContent);
};

beforeEach(() => {
  useFakeClock();
  raised = new Map();
  const stop = subscribeNotices(() => currentNotices().forEach((n) => raised.set(n.id, n.message)));
  unsubscribe = () => void stop();
});
afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('card lines from the task health', () => {
  it.each<{ name: string; h: Partial<TaskHealthInfo>; lines: string[]; stalled?: boolean; badge?: string }>([
    { name: 'running well', h: { SinceListOkMs: 1500 }, lines: ['距上次列表回复: 1.5 秒'] },
    { name: 'no list reply yet', h: { SinceListOkMs: null }, lines: ['尚无列表回复'] },
    {
      name: 'refusals',
      h: { Refused: 2, LastRefusal: '该任务已被他人领取' },
      lines: ['距上次列表回复: 0.5 秒', '被拒绝: 2 次，最近: 该任务已被他人领取'],
    },
    {
      name: 'stalled past max(30 s, 10 × 1 s)',
      h: { SinceListOkMs: 95_000 },
      lines: ['距上次列表回复: 1 分 35 秒（列表无回复，已停滞）'],
      stalled: true,
    },
    { name: 'login refused', h: { LoginExpired: true }, lines: ['距上次列表回复: 0.5 秒', '登录已失效'] },
    { name: 'backing off', h: { BackoffMs: 12_000 }, lines: ['距上次列表回复: 0.5 秒', '限速中，剩余 12 秒'] },
    {
      name: 'resting outside its run hours',
      h: { Resting: true, NextStart: '22:00' },
      lines: ['休息中，22:00 开始'],
      badge: '休息中',
    },
    {
      name: 'resting long past the stall threshold is no stall',
      h: { Resting: true, NextStart: '08:30', SinceListOkMs: 3_600_000, Stalled: false },
      lines: ['休息中，08:30 开始'],
      badge: '休息中',
    },
  ])('$name', async ({ h, lines, stalled = false, badge = stalled ? '已停滞' : '运行中' }) => {
    await started((b) => b.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, h)])));
    expect(cardLines()).toEqual(lines);
    expect(screen.getByTestId('task-card').dataset.state === 'stalled').toBe(stalled);
    // The badge says what the card's line says: a stalled or resting task is not "运行中".
    const shown = screen.getByTestId('task-card').querySelector('.badge')!;
    expect([shown.textContent, shown.classList.contains('badge-warning')]).toEqual([badge, stalled]);
  });

  it('keeps the counts and the stop button when the health look-up fails', async () => {
    await started((b) => b.app.GetAllTasksHealth.mockRejectedValue('down'));
    expect(cardLines()).toEqual([]);
    expect(within(screen.getByTestId('task-card')).getByText('成功认领: 0')).toBeTruthy();
  });
});

describe('alert switches', () => {
  it.each([
    { stored: {}, notify: false, sound: false },
    { stored: { alertNotifications: '1', alertSound: '0' }, notify: true, sound: false },
    { stored: { alertNotifications: '0', alertSound: '1' }, notify: false, sound: true },
  ])('stored $stored: drawn as notify $notify, sound $sound, and kept after a click', async (c) => {
    installNotification('granted');
    for (const [k, v] of Object.entries(c.stored)) localStorage.setItem(k, v);
    await renderApp();
    expect([toggle('桌面通知').checked, toggle('提示音').checked]).toEqual([c.notify, c.sound]);
    fireEvent.click(toggle('桌面通知'));
    fireEvent.click(toggle('提示音'));
    expect([localStorage.getItem('alertNotifications'), localStorage.getItem('alertSound')]).toEqual([
      c.notify ? '0' : '1',
      c.sound ? '0' : '1',
    ]);
  });
});

describe('alerts reach the desktop and the speaker once per change', () => {
  it.each([
    { sound: true, plays: 2 },
    { sound: false, plays: 0 },
  ])('sound $sound: $plays plays for a claim and a stall, none for polls that change nothing', async (c) => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    localStorage.setItem('alertSound', c.sound ? '1' : '0');
    const { bridge } = await started();
    await advance(2000);
    listTasks(bridge, runningTask(1));
    await advance(2000);
    await advance(2000);
    bridge.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { SinceListOkMs: 31_000 })]));
    await advance(2000);
    await advance(2000);
    expect(play).toHaveBeenCalledTimes(c.plays);
  });

  it('shows each change once as a desktop notification, asking for the permission when switched on', async () => {
    const desktop = installNotification('default', 'granted');
    const { bridge } = await started();
    fireEvent.click(toggle('桌面通知'));
    await advance();
    expect(desktop.requests.count).toBe(1);

    bridge.app.GetAllTasksHealth.mockResolvedValue(healthReply([health(ID, { LoginExpired: true })]));
    for (let i = 0; i < 3; i++) await advance(2000);
    listTasks(bridge, runningTask(3, false));
    for (let i = 0; i < 3; i++) await advance(2000);
    expect(desktop.shown).toEqual([
      { title: '甲', body: '登录已失效，请更新该账户的 Cookie' },
      { title: '甲', body: '认领成功 3 个，共 3 个' },
      { title: '甲', body: '已达认领上限 3 个，任务已停止' },
    ]);
  });

  it.each([
    { name: 'refused when asked', permission: 'default' as const, answer: 'denied' as const },
    { name: 'refused before', permission: 'denied' as const, answer: 'denied' as const },
  ])('permission $name: no notification, no fault, and the page says so once', async (c) => {
    const desktop = installNotification(c.permission, c.answer);
    const { bridge } = await started();
    fireEvent.click(toggle('桌面通知'));
    await advance();
    for (let claims = 1; claims <= 3; claims++) {
      listTasks(bridge, runningTask(claims));
      await advance(2000);
    }
    expect(desktop.shown).toEqual([]);
    expect(noticesRaised().filter((t) => t === NOTIFY_REFUSED_NOTICE)).toHaveLength(1);
    expect(screen.getByText('成功认领: 3')).toBeTruthy();
  });

  it('says once that the browser has no notifications at all', async () => {
    vi.stubGlobal('Notification', undefined);
    const { bridge } = await started();
    fireEvent.click(toggle('桌面通知'));
    await advance();
    listTasks(bridge, runningTask(1));
    await advance(2000);
    expect(noticesRaised().filter((t) => t.includes('不支持桌面通知'))).toHaveLength(1);
  });
});
