import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  boxNumber,
  buildConfig,
  convertInterval,
  keepChoices,
  labelId,
  paceProblem,
  summaryLines,
  todayWindow,
  windowBoundToWire,
  type ClaimSettings,
} from './claimSettings';
import type { LabelGroup } from './types';

const groups: LabelGroup[] = [
  { id: 'step', name: '学段', list: [{ id: 1, name: '小学' }, { id: 2, name: '初中' }, { id: 3, name: '初中' }] },
  { id: 'subject', name: '学科', list: null },
  { id: 'other', name: '其他', list: [{ id: 99, name: '数学' }] },
];

const base: ClaimSettings = {
  taskType: 'audittask',
  claimLimit: 10,
  intervalValue: 1,
  intervalUnit: 'seconds',
  windowStart: '',
  windowEnd: '',
  includeKeywords: [],
  excludeKeywords: [],
};

describe('label ids', () => {
  it.each([
    ['step', '初中', 2, 'the first of two equal names'],
    ['step', '小学', 1, 'a plain match'],
    ['step', '高中', 0, 'a name not in the group'],
    ['step', '', 0, 'no choice'],
    ['subject', '数学', 0, 'a group whose list is null'],
    ['clueType', '试题', 0, 'a group missing from the reply'],
  ])('%s / %s gives %d (%s)', (group, choice, id) => {
    expect(labelId(groups, group, choice)).toBe(id);
  });
});

describe('choices kept across a reload', () => {
  const offered: LabelGroup[] = [
    { id: 'step', name: '学段', list: [{ id: 1, name: '小学' }, { id: 2, name: '初中' }] },
    { id: 'subject', name: '学科', list: [{ id: 11, name: '数学' }] },
    { id: 'clueType', name: '类型', list: null },
  ];
  it.each<[string, { step: string; subject: string; clueType: string }, object, string[]]>([
    ['nothing chosen yet takes the first entries', { step: '', subject: '', clueType: '' }, { step: '小学', subject: '数学', clueType: '' }, []],
    ['an offered choice stays', { step: '初中', subject: '数学', clueType: '' }, { step: '初中', subject: '数学', clueType: '' }, []],
    ['a choice gone falls back to the first entry', { step: '高中', subject: '数学', clueType: '' }, { step: '小学', subject: '数学', clueType: '' }, ['学段:高中->小学']],
    ['a choice whose group is now empty becomes empty', { step: '小学', subject: '语文', clueType: '试题' }, { step: '小学', subject: '数学', clueType: '' }, ['学科:语文->数学', '类型:试题->']],
  ])('%s', (_case, wanted, choices, replaced) => {
    const kept = keepChoices(offered, wanted);
    expect(kept.choices).toEqual(choices);
    expect(kept.replaced.map((r) => `${r.title}:${r.was}->${r.now}`)).toEqual(replaced);
  });
});

describe('interval', () => {
  it.each([
    [1.5, 'seconds', 'milliseconds', 1500],
    [1500, 'milliseconds', 'seconds', 1.5],
    [1.1, 'seconds', 'milliseconds', 1100],
    [0.3, 'seconds', 'milliseconds', 300],
    [7, 'milliseconds', 'seconds', 0.007],
    [0, 'seconds', 'milliseconds', 0],
    [2, 'seconds', 'seconds', 2],
  ] as const)('%d %s is %d %s', (value, from, to, expected) => {
    expect(convertInterval(value, from, to)).toBe(expected);
  });

  it.each([
    [500, 'milliseconds', 0.5],
    [2, 'seconds', 2],
    [0, 'milliseconds', 0],
  ] as const)('sends %d %s as Interval %d', (value, unit, seconds) => {
    const config = buildConfig({ ...base, intervalValue: value, intervalUnit: unit }, [], { step: '', subject: '', clueType: '' }, 'c', 'l');
    expect(config.Interval).toBe(seconds);
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['5000', 5000],
    ['2.5', 2.5],
    ['-3', -3],
    ['abc', Number.NaN],
    ['1e400', Number.NaN],
  ])('box text %o counts as %d', (text, n) => {
    expect(boxNumber(text)).toBe(n);
  });
});

describe('values the backend would refuse', () => {
  const LIMIT = '认领上限只接受整数 (-9007199254740991 到 9007199254740991)，0 或以下按 10 个';
  const INTERVAL = '轮询间隔只接受数字，小于 0.001 秒按 1 秒';
  it.each<[string, number, number, string | null]>([
    ['a whole limit and a fractional interval', 5000, 0.25, null],
    ['limits the backend turns into 10', -3, 0, null],
    ['the largest exact integer', 9007199254740991, 1, null],
    ['a fractional limit', 2.5, 1, LIMIT],
    ['a limit past exact integers', 9007199254740992, 1, LIMIT],
    ['a limit written with an exponent too large for 64 bits', 1e21, 1, LIMIT],
    ['an unreadable limit', Number.NaN, 1, LIMIT],
    ['an unreadable interval', 10, Number.NaN, INTERVAL],
  ])('%s', (_case, claimLimit, intervalValue, problem) => {
    expect(paceProblem({ claimLimit, intervalValue })).toBe(problem);
  });
});

describe('publish-time window', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['2024-05-01T08:30', '2024-05-01 08:30:00'],
    ['2024-05-01T23:59:59', '2024-05-01 23:59:59'],
    ['', ''],
  ])('box value %o is sent as %o', (local, wire) => {
    expect(windowBoundToWire(local)).toBe(wire);
  });

  it.each([
    [new Date(2024, 4, 1, 0, 0, 5), '2024-05-01'],
    [new Date(2024, 11, 31, 23, 59, 59), '2024-12-31'],
    [new Date(2024, 0, 9, 12), '2024-01-09'],
  ])('today at %s is the whole local date %s, 00:00 to 23:59:59', (now, day) => {
    expect(todayWindow(now)).toEqual({ start: `${day}T00:00`, end: `${day}T23:59:59` });
  });

  it.each([
    ['Asia/Shanghai', Date.UTC(2024, 4, 1, 20, 0), '2024-05-02'],
    ['America/Los_Angeles', Date.UTC(2024, 4, 2, 3, 0), '2024-05-01'],
  ])('takes the date in the local zone (%s), not in UTC', (zone, instant, day) => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(todayWindow(new Date(instant)).start).toBe(`${day}T00:00`);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});

describe('summary lines', () => {
  it.each<[string, Partial<ClaimSettings>, string[]]>([
    ['the defaults', {}, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']],
    [
      'production with milliseconds',
      { taskType: 'producetask', claimLimit: 3, intervalValue: 500, intervalUnit: 'milliseconds' },
      ['任务类型: 生产 | 上限: 3个 | 间隔: 500毫秒'],
    ],
    // What will run: the backend's defaults for emptied or too small boxes.
    ['an emptied limit and interval', { claimLimit: 0, intervalValue: 0 }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']],
    ['a negative limit', { claimLimit: -3 }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']],
    ['an interval under 0.001 s', { intervalValue: 0.0009 }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']],
    ['the shortest interval', { intervalValue: 0.001 }, ['任务类型: 审核 | 上限: 10个 | 间隔: 0.001秒']],
    [
      'an interval under 1 ms in milliseconds',
      { intervalValue: 0.5, intervalUnit: 'milliseconds' },
      ['任务类型: 审核 | 上限: 10个 | 间隔: 1000毫秒'],
    ],
    ['a fractional limit', { claimLimit: 2.5 }, ['任务类型: 审核 | 上限: 2.5个 (无效) | 间隔: 1秒']],
    ['unreadable boxes', { claimLimit: Number.NaN, intervalValue: Number.NaN }, ['任务类型: 审核 | 上限: 无效 | 间隔: 无效']],
    [
      'both keyword lists',
      { includeKeywords: ['a', 'b'], excludeKeywords: ['c'] },
      ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '包含: a, b 排除: c'],
    ],
    ['include keywords only', { includeKeywords: ['a'] }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '包含: a ']],
    ['exclude keywords only', { excludeKeywords: ['x', 'y'] }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '排除: x, y']],
    [
      'a full window for production',
      { taskType: 'producetask', windowStart: '2024-05-01T00:00', windowEnd: '2024-05-01T23:59:59' },
      ['任务类型: 生产 | 上限: 10个 | 间隔: 1秒', '时间过滤: 从 2024-05-01 00:00 到 2024-05-01 23:59:59'],
    ],
    [
      'a window without start',
      { taskType: 'producetask', windowEnd: '2024-05-01T23:59' },
      ['任务类型: 生产 | 上限: 10个 | 间隔: 1秒', '时间过滤: 无开始时间 到 2024-05-01 23:59'],
    ],
    [
      'a window without end',
      { taskType: 'producetask', windowStart: '2024-05-01T08:00' },
      ['任务类型: 生产 | 上限: 10个 | 间隔: 1秒', '时间过滤: 从 2024-05-01 08:00 无结束时间'],
    ],
    ['a window while reviewing', { windowStart: '2024-05-01T08:00' }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']],
  ])('for %s', (_case, change, lines) => {
    expect(summaryLines({ ...base, ...change })).toEqual(lines);
  });
});

describe('configuration sent on start', () => {
  it('has every member, in order, with the ids of the chosen names', () => {
    const config = buildConfig(
      {
        ...base,
        taskType: 'producetask',
        claimLimit: 5000,
        includeKeywords: ['函数', '函数'],
        windowStart: '2024-05-01T08:30',
      },
      groups,
      { step: '初中', subject: '数学', clueType: '试题' },
      'BDUSS=x',
      '张老师',
    );
    expect(Object.entries(config)).toEqual([
      ['ServerBaseURL', ''],
      ['Cookie', 'BDUSS=x'],
      ['TaskType', 'producetask'],
      ['ClaimLimit', 5000],
      ['Interval', 1],
      ['MaxPages', 0],
      ['ConcurrentClaims', 10],
      ['StepID', 2],
      ['SubjectID', 0],
      ['ClueTypeID', 0],
      ['IncludeKeywords', ['函数', '函数']],
      ['ExcludeKeywords', []],
      ['StartTime', '2024-05-01 08:30:00'],
      ['EndTime', ''],
      ['TaskLabel', '张老师'],
    ]);
  });
});
