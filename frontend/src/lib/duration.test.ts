import { describe, expect, it } from 'vitest';
import { readableDuration } from './duration';

describe('durations read in seconds, minutes, hours and days', () => {
  it.each([
    [0, '0 秒'],
    [1, '0 秒'],
    [450, '0.4 秒'],
    [9_960, '9.9 秒'],
    [10_000, '10 秒'],
    [59_999, '59 秒'],
    [60_000, '1 分'],
    [61_500, '1 分 1 秒'],
    [3_599_000, '59 分 59 秒'],
    [3_600_000, '1 小时'],
    [5_460_000, '1 小时 31 分'],
    [86_399_000, '23 小时 59 分'],
    [86_400_000, '1 天'],
    [2 * 86_400_000 + 5 * 3_600_000 + 59_000, '2 天 5 小时'],
    [-1, '—'],
    [Number.NaN, '—'],
  ])('%d ms reads "%s"', (ms, text) => {
    expect(readableDuration(ms)).toBe(text);
  });
});
