import { describe, expect, it } from 'vitest';
import { health } from '../../test/fakeBridge';
import { alertsOf, type AlertKind, type SeenTask } from './alerts';
import { isStalled, stallAfterMs } from './taskHealth';
import type { TaskHealthInfo, TaskInfo } from './types';

function running(
  id: string,
  change: { active?: boolean; claims?: number; limit?: number; interval?: number } = {},
): TaskInfo {
  return {
    id,
    accountName: '甲',
    config: { ClaimLimit: change.limit ?? 3, Interval: change.interval ?? 1 } as TaskInfo['config'],
    status: { IsActive: change.active ?? true, SuccessfulClaims: change.claims ?? 0, LastError: '' },
  };
}

describe('stall threshold: max(30 s, 10 × interval), stalled only past it', () => {
  it.each([
    { interval: 1, since: 30_000, stalled: false },
    { interval: 1, since: 30_001, stalled: true },
    { interval: 3, since: 30_000, stalled: false },
    { interval: 3, since: 30_001, stalled: true },
    { interval: 4, since: 30_001, stalled: false },
    { interval: 4, since: 40_000, stalled: false },
    { interval: 4, since: 40_001, stalled: true },
    { interval: 0.001, since: 29_999, stalled: false },
    { interval: 0.001, since: 30_001, stalled: true },
    { interval: 120, since: 1_199_999, stalled: false },
    { interval: 120, since: 1_200_001, stalled: true },
  ])('interval $interval s, $since ms since the list: stalled $stalled', ({ interval, since, stalled }) => {
    expect(stallAfterMs(interval)).toBe(Math.max(30_000, interval * 10_000));
    expect(isStalled(running('t', { interval }), health('t', { SinceListOkMs: since }))).toBe(stalled);
  });

  it.each([
    {
      name: 'before any list reply the backend decides',
      task: running('t'),
      h: health('t', { SinceListOkMs: null, Stalled: true }),
      stalled: true,
    },
    {
      name: 'before any list reply, not yet',
      task: running('t'),
      h: health('t', { SinceListOkMs: null }),
      stalled: false,
    },
    {
      name: 'a stopped task never stalls',
      task: running('t', { active: false }),
      h: health('t', { SinceListOkMs: 99_999_999 }),
      stalled: false,
    },
    { name: 'no health reply, no warning', task: running('t'), h: undefined, stalled: false },
  ])('$name', ({ task, h, stalled }) => {
    expect(isStalled(task, h)).toBe(stalled);
  });
});

type Poll = { task: TaskInfo; health?: Partial<TaskHealthInfo> };

/** Runs the polls in order and gives the kinds of alert each one raised. */
function kindsPerPoll(polls: Poll[]): AlertKind[][] {
  let seen: ReadonlyMap<string, SeenTask> = new Map();
  return polls.map(({ task, health: h }) => {
    const byId = new Map(h ? [[task.id, health(task.id, h)]] : []);
    const result = alertsOf(seen, [task], byId);
    seen = result.seen;
    return result.alerts.map((a) => a.kind);
  });
}

describe('each alert fires once when its condition turns true, not at every poll', () => {
  const t = (c: Parameters<typeof running>[1] = {}) => running('t1', c);
  it.each<{ name: string; polls: Poll[]; kinds: AlertKind[][] }>([
    {
      name: 'claims: each increase, none while the count stands',
      polls: [{ task: t() }, { task: t({ claims: 1 }) }, { task: t({ claims: 1 }) }, { task: t({ claims: 2 }) }],
      kinds: [[], ['claimed'], [], ['claimed']],
    },
    {
      name: 'stall: on, held, over, on again',
      polls: [
        { task: t(), health: { SinceListOkMs: 1000 } },
        { task: t(), health: { SinceListOkMs: 31_000 } },
        { task: t(), health: { SinceListOkMs: 33_000 } },
        { task: t(), health: { SinceListOkMs: 35_000 } },
        { task: t(), health: { SinceListOkMs: 200 } },
        { task: t(), health: { SinceListOkMs: 30_500 } },
      ],
      kinds: [[], ['stalled'], [], [], [], ['stalled']],
    },
    {
      name: 'login: once, and a poll without a health reply neither repeats nor clears it',
      polls: [
        { task: t(), health: {} },
        { task: t(), health: { LoginExpired: true } },
        { task: t() },
        { task: t(), health: { LoginExpired: true } },
      ],
      kinds: [[], ['login'], [], []],
    },
    {
      name: 'limit: the claims and the stop of the same poll, then nothing',
      polls: [
        { task: t({ claims: 2 }) },
        { task: t({ claims: 3, active: false }) },
        { task: t({ claims: 3, active: false }) },
      ],
      kinds: [['claimed'], ['claimed', 'limit'], []],
    },
    {
      name: 'a task that stopped short of its limit raises no limit alert',
      polls: [{ task: t({ claims: 1 }) }, { task: t({ claims: 1, active: false }) }],
      kinds: [['claimed'], []],
    },
    {
      name: 'a limit of 0 runs as 10',
      polls: [{ task: t({ limit: 0, claims: 9 }) }, { task: t({ limit: 0, claims: 10, active: false }) }],
      kinds: [['claimed'], ['claimed', 'limit']],
    },
    {
      name: 'first seen already at its limit and with its login gone: each once',
      polls: [
        { task: t({ claims: 3, active: false }), health: { LoginExpired: true } },
        { task: t({ claims: 3, active: false }), health: { LoginExpired: true } },
      ],
      kinds: [['claimed', 'limit', 'login'], []],
    },
  ])('$name', ({ polls, kinds }) => {
    expect(kindsPerPoll(polls)).toEqual(kinds);
  });

  it('keeps tasks apart and forgets a task no longer listed', () => {
    const a = running('a', { claims: 1 });
    const b = running('b');
    const first = alertsOf(new Map(), [a, b], new Map());
    expect(first.alerts.map((x) => [x.taskId, x.kind])).toEqual([['a', 'claimed']]);
    const second = alertsOf(first.seen, [b], new Map());
    expect([...second.seen.keys()]).toEqual(['b']);
    expect(alertsOf(second.seen, [a, b], new Map()).alerts.map((x) => x.taskId)).toEqual(['a']);
  });

  it('names the account and the change in the notification text', () => {
    const { alerts } = alertsOf(new Map(), [running('t1', { claims: 2 })], new Map());
    expect(alerts).toEqual([{ taskId: 't1', kind: 'claimed', title: '甲', body: '认领成功 2 个，共 2 个' }]);
  });
});
