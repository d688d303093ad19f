import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeBridge';
import { useBridgeQuery } from './useBridgeQuery';

// Each case runs calls named by a letter, settles them in its own order and lists what the
// page was handed. `settled` ends a loading state, so it must follow the same rule.
type Step = { run: string } | { answer: string } | { fail: string } | { drop: true } | { unmount: true };

const cases: { name: string; steps: Step[]; seen: string[] }[] = [
  {
    name: 'a lone call is answered and settled',
    steps: [{ run: 'A' }, { answer: 'A' }],
    seen: ['answer A', 'settled A'],
  },
  {
    name: 'the newest answer wins over an older one that arrives late',
    steps: [{ run: 'A' }, { run: 'B' }, { answer: 'B' }, { answer: 'A' }],
    seen: ['answer B', 'settled B'],
  },
  {
    name: 'an older answer arriving first is dropped as well',
    steps: [{ run: 'A' }, { run: 'B' }, { answer: 'A' }, { answer: 'B' }],
    seen: ['answer B', 'settled B'],
  },
  {
    name: 'an older failure after a newer success changes nothing',
    steps: [{ run: 'A' }, { run: 'B' }, { answer: 'B' }, { fail: 'A' }],
    seen: ['answer B', 'settled B'],
  },
  {
    name: 'a newer failure stands against an older success that arrives late',
    steps: [{ run: 'A' }, { run: 'B' }, { fail: 'B' }, { answer: 'A' }],
    seen: ['failure B', 'settled B'],
  },
  {
    name: 'drop makes the call under way stale, and a later call counts again',
    steps: [{ run: 'A' }, { drop: true }, { answer: 'A' }, { run: 'B' }, { answer: 'B' }],
    seen: ['answer B', 'settled B'],
  },
  {
    name: 'unmount drops a late answer',
    steps: [{ run: 'A' }, { unmount: true }, { answer: 'A' }],
    seen: [],
  },
  {
    name: 'unmount drops a late failure',
    steps: [{ run: 'A' }, { unmount: true }, { fail: 'A' }],
    seen: [],
  },
];

describe('useBridgeQuery', () => {
  it.each(cases)('$name', async ({ steps, seen }) => {
    const { result, unmount } = renderHook(() => useBridgeQuery());
    const calls = new Map<string, ReturnType<typeof deferred<string>>>();
    const handed: string[] = [];
    for (const step of steps) {
      await act(async () => {
        if ('run' in step) {
          const name = step.run;
          const call = deferred<string>();
          calls.set(name, call);
          void result.current.run(() => call.promise, {
            answer: (reply) => handed.push(`answer ${reply}`),
            failure: (e) => handed.push(`failure ${String(e)}`),
            settled: () => handed.push(`settled ${name}`),
          });
        } else if ('answer' in step) {
          calls.get(step.answer)?.resolve(step.answer);
        } else if ('fail' in step) {
          calls.get(step.fail)?.reject(step.fail);
        } else if ('drop' in step) {
          result.current.drop();
        } else {
          unmount();
        }
      });
    }
    expect(handed).toEqual(seen);
  });

  it('keeps one query across renders, so effects that depend on it do not run again', () => {
    const { result, rerender } = renderHook(() => useBridgeQuery());
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
  });

  it('logs a failure under its text even when a newer call has started, and hands it on only when newest', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useBridgeQuery());
    const old = deferred<string>();
    const failure = vi.fn();
    const stale = result.current.run(() => old.promise, { answer: () => {}, failure, logAs: '获取任务状态失败:' });
    void result.current.run(() => new Promise<string>(() => {}), { answer: () => {} });
    old.reject('down');
    await act(async () => {
      await stale;
    });
    expect(log).toHaveBeenCalledWith('获取任务状态失败:', 'down');
    expect(failure).not.toHaveBeenCalled();
  });

  it('settles its own promise without rejecting when the call fails', async () => {
    const { result } = renderHook(() => useBridgeQuery());
    await expect(
      result.current.run(() => Promise.reject(new Error('后端桥接不可用')), { answer: () => {} }),
    ).resolves.toBeUndefined();
  });
});
