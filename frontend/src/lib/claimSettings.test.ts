import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  boxNumber,
  buildConfig,
  convertInterval,
  keepChoices,
  labelId,
  fieldProblems,
  keepSeconds,
  LIMIT_PROBLEM,
  LIMIT_TOO_LARGE,
  WINDOW_PROBLEM,
  type CheckedFields,
  type FieldProblems,
  summaryLines,
  todayWindow,
  windowBoundToWire,
  type ClaimSettings,
} from './claimSettings';
import type { LabelGroup } from './types';

const groups: LabelGroup[] = [
  {
    id: 'step',
    name: '学段',
    list: [
      { id: 1, name: '小学' },
      { id: 2, name: '初中' },
      { id: 3, name: '初中' },
    ],
  },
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
    {
      id: 'step',
      name: '学段',
      list: [
        { id: 1, name: '小学' },
        { id: 2, name: '初中' },
      ],
    },
    { id: 'subject', name: '学科', list: [{ id: 11, name: '数学' }] },
    { id: 'clueType', name: '类型', list: null },
  ];
  it.each<[string, { step: string; subject: string; clueType: string }, object, string[]]>([
    [
      'nothing chosen yet takes the first entries',
      { step: '', subject: '', clueType: '' },
      { step: '小学', subject: '数学', clueType: '' },
      [],
    ],
    [
      'an offered choice stays',
      { step: '初中', subject: '数学', clueType: '' },
      { step: '初中', subject: '数学', clueType: '' },
      [],
    ],
    [
      'a choice gone falls back to the first entry',
      { step: '高中', subject: '数学', clueType: '' },
      { step: '小学', subject: '数学', clueType: '' },
      ['学段:高中->小学'],
    ],
    [
      'a choice whose group is now empty becomes empty',
      { step: '小学', subject: '语文', clueType: '试题' },
      { step: '小学', subject: '数学', clueType: '' },
      ['学科:语文->数学', '类型:试题->'],
    ],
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
    const config = buildConfig(
      { ...base, intervalValue: value, intervalUnit: unit },
      [],
      { step: '', subject: '', clueType: '' },
      'c',
      'l',
    );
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

describe('fields a start refuses', () => {
  const fields: CheckedFields = {
    taskType: 'producetask',
    limitText: '10',
    intervalText: '1',
    intervalUnit: 'seconds',
    windowStart: '',
    windowEnd: '',
  };
  it.each<[string, Partial<CheckedFields>, FieldProblems]>([
    ['empty boxes, which mean the defaults', { limitText: '', intervalText: '' }, {}],
    ['a whole limit and a fractional interval', { limitText: '5000', intervalText: '0.25' }, {}],
    ['the largest exact integer', { limitText: '9007199254740991' }, {}],
    ['a negative limit', { limitText: '-3' }, { limit: LIMIT_PROBLEM }],
    ['a typed limit of 0', { limitText: '0' }, { limit: LIMIT_PROBLEM }],
    ['a fractional limit', { limitText: '2.5' }, { limit: LIMIT_PROBLEM }],
    ['an unreadable limit', { limitText: 'abc' }, { limit: LIMIT_PROBLEM }],
    ['a limit past exact integers', { limitText: '9007199254740992' }, { limit: LIMIT_TOO_LARGE }],
    ['an interval of 0', { intervalText: '0' }, { interval: '轮询间隔需为正数，至少 0.001 秒' }],
    ['a negative interval', { intervalText: '-1' }, { interval: '轮询间隔需为正数，至少 0.001 秒' }],
    ['an interval under a millisecond', { intervalText: '0.0001' }, { interval: '轮询间隔需为正数，至少 0.001 秒' }],
    ['one millisecond', { intervalText: '1', intervalUnit: 'milliseconds' }, {}],
    [
      'half a millisecond',
      { intervalText: '0.5', intervalUnit: 'milliseconds' },
      { interval: '轮询间隔需为正数，至少 1 毫秒' },
    ],
    ['an unreadable interval', { intervalText: '1e400' }, { interval: '轮询间隔需为正数，至少 0.001 秒' }],
    [
      'a window ending before it starts',
      { windowStart: '2024-05-02T00:00', windowEnd: '2024-05-01T23:59:59' },
      { window: WINDOW_PROBLEM },
    ],
    ['a window of one instant', { windowStart: '2024-05-01T08:00', windowEnd: '2024-05-01T08:00:00' }, {}],
    [
      'an end a second before its start',
      { windowStart: '2024-05-01T08:00', windowEnd: '2024-05-01T07:59:59' },
      { window: WINDOW_PROBLEM },
    ],
    ['a window with one bound', { windowStart: '2024-05-02T00:00' }, {}],
    [
      'a reversed window while reviewing',
      { taskType: 'audittask', windowStart: '2024-05-02T00:00', windowEnd: '2024-05-01T00:00' },
      {},
    ],
  ])('%s', (_case, change, problems) => {
    expect(fieldProblems({ ...fields, ...change })).toEqual(problems);
  });

  it.each([
    ['2024-05-01T23:59:59', '2024-05-03T23:59', '2024-05-03T23:59:59'],
    ['2024-05-01T23:59:59', '2024-05-01T23:59', '2024-05-01T23:59'],
    ['2024-05-01T23:59:59', '2024-05-03T12:00', '2024-05-03T12:00'],
    ['2024-05-01T23:59', '2024-05-03T23:59', '2024-05-03T23:59'],
    ['', '2024-05-03T23:59', '2024-05-03T23:59'],
    ['2024-05-01T23:59:59', '', ''],
  ])('a bound %o picked again as %o becomes %o', (previous, next, kept) => {
    expect(keepSeconds(previous, next)).toBe(kept);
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
    [
      'unreadable boxes',
      { claimLimit: Number.NaN, intervalValue: Number.NaN },
      ['任务类型: 审核 | 上限: 无效 | 间隔: 无效'],
    ],
    [
      'both keyword lists',
      { includeKeywords: ['a', 'b'], excludeKeywords: ['c'] },
      ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '包含: a, b 排除: c'],
    ],
    ['include keywords only', { includeKeywords: ['a'] }, ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '包含: a ']],
    [
      'exclude keywords only',
      { excludeKeywords: ['x', 'y'] },
      ['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '排除: x, y'],
    ],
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

describe('summary of values a start refuses', () => {
  it.each<[string, Partial<ClaimSettings>, FieldProblems, string]>([
    [
      'a fractional limit',
      { claimLimit: 2.5 },
      { limit: LIMIT_PROBLEM },
      '任务类型: 审核 | 上限: 2.5个 (无效) | 间隔: 1秒',
    ],
    [
      'a negative limit',
      { claimLimit: -3 },
      { limit: LIMIT_PROBLEM },
      '任务类型: 审核 | 上限: -3个 (无效) | 间隔: 1秒',
    ],
    ['an interval of 0', { intervalValue: 0 }, { interval: 'x' }, '任务类型: 审核 | 上限: 10个 | 间隔: 0秒 (无效)'],
    ['an emptied limit, which is the default', { claimLimit: 0 }, {}, '任务类型: 审核 | 上限: 10个 | 间隔: 1秒'],
  ])('%s', (_case, change, problems, line) => {
    expect(summaryLines({ ...base, ...change }, problems)[0]).toBe(line);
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
