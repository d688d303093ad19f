import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { advance, noticeDetails, noticeTexts, useFakeClock } from '../../test/renderApp';
import { localDay } from '../lib/claimHistory';
import type { ClaimHistoryReply, ClaimStatsReply, DayFigures, HistoryRow } from '../lib/types';
import { HistorySection } from './HistorySection';
import { Notices } from './Notices';

// uPlot draws on a canvas jsdom does not have; what matters here is what the chart is handed.
const drawn = vi.hoisted(() => ({ calls: [] as unknown[][] }));
vi.mock('./hourChartDraw', () => ({
  drawHourChart: (_element: HTMLElement, hours: unknown) => {
    drawn.calls.push(hours as unknown[]);
    return () => {};
  },
}));

const row = (id: number, extra: Partial<HistoryRow> = {}): HistoryRow => ({
  ID: id,
  SentAt: '2026-12-16T09:15:42+08:00',
  Account: '张老师',
  TaskID: 'task_张老师_1',
  TaskType: 'audittask',
  ItemID: String(8100 + id),
  ItemName: `一次函数图像${id}`,
  Stage: '小学',
  Subject: '数学',
  PublishTime: '2026-12-16 09:00:00',
  Outcome: 'claimed',
  SuccessCount: 1,
  Message: '',
  LatencyMs: 41.6,
  ...extra,
});
const rows = (list: HistoryRow[], total = list.length, storeError = ''): ClaimHistoryReply => ({
  Success: true,
  Message: '',
  Rows: list,
  Total: total,
  StoreError: storeError,
});
const day = (Day: string, Account: string, extra: Partial<DayFigures> = {}): DayFigures => ({
  Day,
  Account,
  ItemsClaimed: 0,
  Claimed: 0,
  Refused: 0,
  Failed: 0,
  MedianLatencyMs: null,
  P90LatencyMs: null,
  MedianPublishToClaimSeconds: null,
  ...extra,
});
const figures = (Days: DayFigures[], Hours: ClaimStatsReply['Hours'] = [], StoreError = ''): ClaimStatsReply => ({
  Success: true,
  Message: '',
  Days,
  Hours,
  StoreError,
});

async function show(setup?: (bridge: FakeBridge) => void, refreshKey: unknown = 0) {
  const bridge = installFakeBridge();
  setup?.(bridge);
  const view = render(
    <>
      <HistorySection refreshKey={refreshKey} />
      <Notices />
    </>,
  );
  await advance();
  return { bridge, ...view };
}

const section = () => screen.getByRole('region', { name: '认领历史' });
const table = () => screen.getByRole('table', { name: '认领记录' });
const bodyRows = (name = '认领记录') =>
  within(screen.getByRole('table', { name }))
    .getAllByRole('row')
    .slice(1)
    .map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
const lastQuery = (bridge: FakeBridge) => bridge.app.GetClaimHistory.mock.lastCall?.[0];
const lastFigures = (bridge: FakeBridge) => bridge.app.GetClaimStats.mock.lastCall?.[0];

beforeEach(() => {
  useFakeClock();
  drawn.calls = [];
});
afterEach(() => vi.useRealTimers());

describe('claim history table', () => {
  it('shows each claim with its time, account, item, labels, outcome, count or message and latency', async () => {
    await show((b) =>
      b.app.GetClaimHistory.mockResolvedValue(
        rows([
          row(1),
          row(2, {
            Outcome: 'refused',
            SuccessCount: 0,
            Message: '任务已被他人领取',
            ItemName: '',
            Stage: '',
            Subject: '',
          }),
          row(3, { Outcome: 'failed', SuccessCount: 0, Message: '网络超时', LatencyMs: 2000.4 }),
        ]),
      ),
    );
    expect(bodyRows()).toEqual([
      ['2026-12-16 09:15:42', '张老师', '一次函数图像18101', '小学 / 数学', '已认领', '1 条', '42'],
      ['2026-12-16 09:15:42', '张老师', '—8102', '—', '被拒绝', '任务已被他人领取', '42'],
      ['2026-12-16 09:15:42', '张老师', '一次函数图像38103', '小学 / 数学', '失败', '网络超时', '2000'],
    ]);
  });

  it('pages through the rows twenty at a time', async () => {
    const { bridge } = await show((b) => b.app.GetClaimHistory.mockResolvedValue(rows([row(1)], 45)));
    expect(lastQuery(bridge)).toEqual({ Offset: 0, Limit: 20 });
    expect(within(section()).getByText('第 1 / 3 页，共 45 条')).toBeTruthy();
    const previous = screen.getByRole('button', { name: '上一页' }) as HTMLButtonElement;
    const next = screen.getByRole('button', { name: '下一页' }) as HTMLButtonElement;
    expect(previous.disabled).toBe(true);

    fireEvent.click(next);
    await advance();
    expect(lastQuery(bridge)).toEqual({ Offset: 20, Limit: 20 });
    fireEvent.click(next);
    await advance();
    expect(lastQuery(bridge)).toEqual({ Offset: 40, Limit: 20 });
    expect(screen.getByText('第 3 / 3 页，共 45 条')).toBeTruthy();
    expect(next.disabled).toBe(true);
    expect(previous.disabled).toBe(false);

    fireEvent.click(previous);
    await advance();
    expect(lastQuery(bridge)).toEqual({ Offset: 20, Limit: 20 });
  });

  it('asks again when the task poll has answered, and only then', async () => {
    const first = await show(undefined, 'poll-1');
    expect(first.bridge.app.GetClaimHistory).toHaveBeenCalledTimes(1);
    first.rerender(
      <>
        <HistorySection refreshKey="poll-1" />
        <Notices />
      </>,
    );
    await advance(60_000);
    expect(first.bridge.app.GetClaimHistory).toHaveBeenCalledTimes(1);
    first.rerender(
      <>
        <HistorySection refreshKey="poll-2" />
        <Notices />
      </>,
    );
    await advance();
    expect(first.bridge.app.GetClaimHistory).toHaveBeenCalledTimes(2);
    expect(first.bridge.app.GetClaimStats).toHaveBeenCalledTimes(2);
  });
});

describe('filters', () => {
  // 16 December 2026, local time, whatever the zone the tests run in.
  const from = new Date(2026, 11, 16).getTime();
  const to = new Date(2026, 11, 17).getTime();

  it.each<[string, (s: HTMLElement) => void, object, object]>([
    [
      'an account',
      (s) => fireEvent.change(within(s).getByLabelText('账户'), { target: { value: '李老师' } }),
      { Account: '李老师' },
      { Account: '李老师' },
    ],
    [
      // The figures keep every outcome: the day's totals set them side by side.
      'an outcome',
      (s) => fireEvent.change(within(s).getByLabelText('结果'), { target: { value: 'refused' } }),
      { Outcome: 'refused' },
      {},
    ],
    [
      // The figures keep every day: the hour chart shows the last 24 hours whatever the day.
      'a date, as local midnight to the next',
      (s) => fireEvent.change(within(s).getByLabelText('日期'), { target: { value: '2026-12-16' } }),
      { From: from, To: to },
      {},
    ],
  ])('%s goes into the query and starts again at the first page', async (_case, pick, rowFilter, figureFilter) => {
    const { bridge } = await show((b) => {
      b.app.GetClaimHistory.mockResolvedValue(rows([row(1)], 45));
      b.app.GetClaimStats.mockResolvedValue(figures([day('2026-12-16', '张老师'), day('2026-12-16', '李老师')]));
    });
    fireEvent.click(screen.getByRole('button', { name: '下一页' }));
    await advance();
    pick(section());
    await advance();
    expect(lastQuery(bridge)).toEqual({ ...rowFilter, Offset: 0, Limit: 20 });
    expect(lastFigures(bridge)).toEqual(figureFilter);
  });

  it('offers the accounts the history knows, and the export takes the filter without paging', async () => {
    const { bridge } = await show((b) =>
      b.app.GetClaimStats.mockResolvedValue(
        figures([day('2026-12-16', '李老师'), day('2026-12-15', '张老师'), day('2026-12-15', '李老师')]),
      ),
    );
    const accounts = within(section()).getByLabelText('账户');
    expect(
      within(accounts)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['全部账户', '李老师', '张老师']);
    fireEvent.change(accounts, { target: { value: '张老师' } });
    fireEvent.change(within(section()).getByLabelText('结果'), { target: { value: 'failed' } });
    await advance();
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    await advance();
    expect(bridge.app.ExportClaimHistory).toHaveBeenCalledWith({ Account: '张老师', Outcome: 'failed' });
  });
});

describe('figures', () => {
  it("totals today's claimed items, refusals and failures over every account, not other days'", async () => {
    const today = localDay(new Date());
    await show((b) =>
      b.app.GetClaimStats.mockResolvedValue(
        figures([
          day(today, '张老师', { ItemsClaimed: 5, Claimed: 4, Refused: 2, Failed: 1 }),
          day(today, '李老师', { ItemsClaimed: 3, Claimed: 3, Refused: 1, Failed: 0 }),
          day('2000-01-01', '张老师', { ItemsClaimed: 100, Refused: 100, Failed: 100 }),
        ]),
      ),
    );
    const totals = screen.getByLabelText('当日合计');
    const stat = (title: string) => within(totals).getByText(title).nextElementSibling?.textContent;
    expect([stat('今日认领条数'), stat('今日被拒绝'), stat('今日失败')]).toEqual(['8', '3', '1']);
  });

  it('lists catch speed per day and account, newest day first, a missing figure as a dash', async () => {
    await show((b) =>
      b.app.GetClaimStats.mockResolvedValue(
        figures([
          day('2026-12-15', '张老师', {
            ItemsClaimed: 2,
            Claimed: 2,
            MedianLatencyMs: 35.4,
            P90LatencyMs: 80.6,
            MedianPublishToClaimSeconds: 12.2,
          }),
          day('2026-12-16', '李老师', { Failed: 1 }),
        ]),
      ),
    );
    expect(bodyRows('认领速度')).toEqual([
      ['2026-12-16', '李老师', '0', '0', '1', '—', '—', '—'],
      ['2026-12-15', '张老师', '2', '0', '0', '35', '81', '12 秒'],
    ]);
  });

  it('heads the speed table and the latency column in the words a worker reads', async () => {
    await show((b) => {
      b.app.GetClaimHistory.mockResolvedValue(rows([row(1)]));
      b.app.GetClaimStats.mockResolvedValue(figures([day('2026-12-16', '张老师')]));
    });
    const headers = (name: string) =>
      within(screen.getByRole('table', { name }))
        .getAllByRole('columnheader')
        .map((h) => h.textContent);
    expect(headers('认领速度')).toEqual([
      '日期',
      '账户',
      '认领条数',
      '被拒绝',
      '失败',
      '认领用时 (中位, 毫秒)',
      '认领用时 (九成不超过, 毫秒)',
      '发布到认领 (中位)',
    ]);
    expect(headers('认领记录').at(-1)).toBe('用时 (毫秒)');
  });

  it('shows the last 24 hours in the chart and its caption whatever day the rows are filtered to', async () => {
    const hours = Array.from({ length: 24 }, (_, i) => ({
      Start: new Date(2026, 11, 15, 10 + i).toISOString(),
      ItemsClaimed: i < 20 ? 2 : 0,
    }));
    const { bridge } = await show((b) =>
      // As the backend answers: hours and days only from the rows the filter lets through.
      b.app.GetClaimStats.mockImplementation(async (filter) =>
        filter.From === undefined
          ? figures(
              [day('2026-12-16', '张老师', { ItemsClaimed: 40 }), day('2026-12-10', '张老师', { ItemsClaimed: 3 })],
              hours,
            )
          : figures(
              [day('2026-12-10', '张老师', { ItemsClaimed: 3 })],
              hours.map((h) => ({ ...h, ItemsClaimed: 0 })),
            ),
      ),
    );
    fireEvent.change(within(section()).getByLabelText('日期'), { target: { value: '2026-12-10' } });
    await advance();
    expect(lastFigures(bridge)).toEqual({});
    expect(screen.getByText('近 24 小时每小时认领条数（共 40 条）')).toBeTruthy();
    expect(drawn.calls.at(-1)).toEqual(hours);
    // The day's own figures are still the chosen day's.
    expect(
      within(screen.getByLabelText('当日合计')).getByText('2026-12-10 认领条数').nextElementSibling?.textContent,
    ).toBe('3');
    expect(bodyRows('认领速度').map((r) => r[0])).toEqual(['2026-12-10']);
  });

  it('hands the chart the last 24 hours as they came, and draws none without hours', async () => {
    const hours = Array.from({ length: 24 }, (_, i) => ({
      Start: new Date(2026, 11, 15, 10 + i).toISOString(),
      ItemsClaimed: i % 3,
    }));
    await show((b) => b.app.GetClaimStats.mockResolvedValue(figures([], hours)));
    expect(drawn.calls).toEqual([hours]);
    expect(screen.getByRole('img', { name: '近 24 小时每小时认领条数，共 24 条' })).toBeTruthy();
    drawn.calls = [];
    document.body.innerHTML = '';
    await show();
    expect(drawn.calls).toEqual([]);
    expect(screen.queryByRole('img')).toBeNull();
  });

  it('draws the chart again when the colour scheme changes, and stops listening once gone', async () => {
    const listeners = new Set<() => void>();
    window.matchMedia = vi.fn(() => ({
      addEventListener: (_type: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_type: string, fn: () => void) => listeners.delete(fn),
    })) as unknown as typeof window.matchMedia;
    const hours = [{ Start: '2026-12-16T09:00:00+08:00', ItemsClaimed: 2 }];
    const { unmount } = await show((b) => b.app.GetClaimStats.mockResolvedValue(figures([], hours)));
    expect(drawn.calls).toHaveLength(1);
    for (const fn of listeners) fn();
    expect(drawn.calls).toEqual([hours, hours]);
    unmount();
    expect(listeners.size).toBe(0);
    delete (window as { matchMedia?: unknown }).matchMedia;
  });
});

describe('the history file', () => {
  const FILE = '/home/worker/.local/share/quorvane/history.sqlite3';
  const damaged = `历史记录文件已损坏，原文件已改名保存为 ${FILE}.damaged-20261216-010000，并新建了记录文件 ${FILE}。`;
  const newer = `历史记录文件 ${FILE} 由较新版本写入，未作改动；本版本的记录写入 /x/history.schema1.sqlite3。`;
  it.each<[string, (b: FakeBridge) => void, string | null]>([
    ['a file used as it was says nothing', () => {}, null],
    [
      'a damaged file moved aside',
      (b) =>
        b.app.GetClaimHistoryFile.mockResolvedValue({
          Success: true,
          Message: damaged,
          File: FILE,
          DamagedFile: `${FILE}.damaged-20261216-010000`,
          NewerFile: '',
        }),
      damaged,
    ],
    [
      "a newer version's file left alone",
      (b) =>
        b.app.GetClaimHistoryFile.mockResolvedValue({
          Success: true,
          Message: newer,
          File: '/x/history.schema1.sqlite3',
          DamagedFile: '',
          NewerFile: FILE,
        }),
      newer,
    ],
    [
      'a history that is not kept says nothing here',
      (b) =>
        b.app.GetClaimHistoryFile.mockResolvedValue({
          Success: false,
          Message: '历史记录未启用',
          File: '',
          DamagedFile: '',
          NewerFile: '',
        }),
      null,
    ],
    ['a failed call says nothing here', (b) => b.app.GetClaimHistoryFile.mockRejectedValue('HTTP 500'), null],
  ])('%s', async (_case, setup, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = await show(setup);
    const notice = within(section()).queryByRole('status', { name: '历史记录文件' });
    expect(notice?.textContent ?? null).toBe(text);
    expect(bridge.app.GetClaimHistoryFile).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });

  it('is asked once, not at each refresh', async () => {
    const first = await show();
    first.rerender(
      <>
        <HistorySection refreshKey={1} />
        <Notices />
      </>,
    );
    await advance();
    expect(first.bridge.app.GetClaimHistory).toHaveBeenCalledTimes(2);
    expect(first.bridge.app.GetClaimHistoryFile).toHaveBeenCalledTimes(1);
  });
});

describe('empty and failing history', () => {
  it.each<[string, (b: FakeBridge) => void, string]>([
    ['no claims yet', () => {}, '暂无认领记录'],
    [
      'a history that is not kept',
      (b) => b.app.GetClaimHistory.mockResolvedValue({ ...rows([]), Success: false, Message: '历史记录未启用' }),
      '历史记录未启用',
    ],
    [
      'a refused call, whose reason the page does not show',
      (b) => b.app.GetClaimHistory.mockRejectedValue('HTTP 500'),
      '网络连接失败',
    ],
  ])('%s is said in text', async (_case, setup, text) => {
    await show(setup);
    expect(within(section()).getByText(text)).toBeTruthy();
    expect(screen.queryByRole('table', { name: '认领记录' })).toBeNull();
  });

  it.each<[string, (s: HTMLElement) => void]>([
    ['an account', (s) => fireEvent.change(within(s).getByLabelText('账户'), { target: { value: '李老师' } })],
    ['an outcome', (s) => fireEvent.change(within(s).getByLabelText('结果'), { target: { value: 'refused' } })],
    ['a date', (s) => fireEvent.change(within(s).getByLabelText('日期'), { target: { value: '2026-12-10' } })],
  ])('a filter on %s that matches nothing says so, not that there is no history', async (_case, pick) => {
    await show((b) => {
      b.app.GetClaimHistory.mockImplementation(async (query) =>
        query.Account || query.Outcome || query.From !== undefined ? rows([]) : rows([row(1)]),
      );
      b.app.GetClaimStats.mockResolvedValue(figures([day('2026-12-16', '张老师'), day('2026-12-16', '李老师')]));
    });
    expect(table()).toBeTruthy();
    pick(section());
    await advance();
    expect(within(section()).getByText('没有符合条件的记录')).toBeTruthy();
    expect(within(section()).queryByText('暂无认领记录')).toBeNull();
    expect(screen.queryByRole('table', { name: '认领记录' })).toBeNull();
  });

  it.each<[string, (b: FakeBridge) => void]>([
    ['the rows', (b) => b.app.GetClaimHistory.mockResolvedValue(rows([row(1)], 1, '磁盘已满'))],
    ['the figures', (b) => b.app.GetClaimStats.mockResolvedValue(figures([], [], '磁盘已满'))],
  ])('a store that cannot write, as said with %s, is an error above rows still shown', async (_case, setup) => {
    await show((b) => {
      b.app.GetClaimHistory.mockResolvedValue(rows([row(1)]));
      setup(b);
    });
    const alert = within(section()).getByRole('alert');
    expect(alert.textContent).toBe('历史记录写入失败: 磁盘已满');
    expect(alert.className).toContain('alert-error');
    expect(table()).toBeTruthy();
  });

  it('drops a slow answer for an earlier filter', async () => {
    let answerOld: (r: ClaimHistoryReply) => void = () => {};
    const { bridge } = await show((b) =>
      b.app.GetClaimHistory.mockImplementationOnce(() => new Promise((ok) => (answerOld = ok))).mockResolvedValue(
        rows([row(7, { Account: '李老师' })]),
      ),
    );
    fireEvent.change(within(section()).getByLabelText('结果'), { target: { value: 'claimed' } });
    await advance();
    answerOld(rows([row(1, { Account: '旧答复' })]));
    await advance();
    expect(bridge.app.GetClaimHistory).toHaveBeenCalledTimes(2);
    expect(within(table()).queryByText('旧答复')).toBeNull();
    expect(within(table()).getByText('李老师')).toBeTruthy();
  });
});

describe('导出 CSV', () => {
  const csv = '时间,账户\r\n2026-12-16 09:15:42,张老师\r\n';
  const exported = { Success: true, Message: '', FileName: 'claim-history-20261216.csv', Csv: csv };

  function watchDownloads() {
    const blobs: Blob[] = [];
    const clicked: { download: string; href: string }[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return `blob:history-${blobs.length}`;
    });
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ download: this.download, href: this.getAttribute('href') ?? '' });
    });
    return { blobs, clicked };
  }

  it.each([
    ['the name offered', 'claim-history-20261216.csv'],
    ['the name the worker typed in the dialog', 'history.csv'],
  ])("saves through the window's dialog, downloads nothing, and names the file written: %s", async (_case, written) => {
    const downloads = watchDownloads();
    const saveFileAs = vi.fn(async () => written);
    await show((b) => {
      b.app.ExportClaimHistory.mockResolvedValue(exported);
      window.quorvane = { ...window.quorvane!, saveFileAs };
    });
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    await advance();
    expect(saveFileAs).toHaveBeenCalledWith('claim-history-20261216.csv', csv);
    expect(downloads.clicked).toEqual([]);
    expect(noticeTexts()).toEqual([`已导出 ${written}`]);
  });

  it('a cancelled save dialog says nothing', async () => {
    const saveFileAs = vi.fn(async () => null);
    await show((b) => {
      b.app.ExportClaimHistory.mockResolvedValue(exported);
      window.quorvane = { ...window.quorvane!, saveFileAs };
    });
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    await advance();
    expect(saveFileAs).toHaveBeenCalledTimes(1);
    expect(noticeTexts()).toEqual([]);
  });

  it('in a plain browser is a download under the name the backend gave, holding its text', async () => {
    const downloads = watchDownloads();
    await show((b) => b.app.ExportClaimHistory.mockResolvedValue(exported));
    fireEvent.click(screen.getByRole('button', { name: '导出 CSV' }));
    await advance();
    expect(downloads.clicked).toEqual([{ download: 'claim-history-20261216.csv', href: 'blob:history-1' }]);
    expect(await downloads.blobs[0].text()).toBe(csv);
    expect(downloads.blobs[0].type).toBe('text/csv;charset=utf-8');
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:history-1');
    expect(document.querySelector('a[download]')).toBeNull();
  });

  const failingSave = (reason: unknown) => (b: FakeBridge) => {
    b.app.ExportClaimHistory.mockResolvedValue(exported);
    window.quorvane = { ...window.quorvane!, saveFileAs: vi.fn(async () => Promise.reject(reason)) };
  };

  it.each<[string, (b: FakeBridge) => void, string, string]>([
    [
      'a history that is not kept',
      (b) => b.app.ExportClaimHistory.mockResolvedValue({ ...exported, Success: false, Message: '历史记录未启用' }),
      '历史记录未启用',
      '',
    ],
    [
      'a failed call',
      (b) => b.app.ExportClaimHistory.mockRejectedValue('HTTP 503'),
      '导出失败: 网络连接失败',
      'HTTP 503',
    ],
    [
      'a file the shell could not write',
      failingSave('cannot write claims.csv: No space left on device'),
      '保存文件失败',
      'cannot write claims.csv: No space left on device',
    ],
    ['a fault of the page in saving', failingSave(new Error('无法写入文件')), '保存文件失败', '无法写入文件'],
  ])('%s is an error notice, and the button comes back', async (_case, setup, text, detail) => {
    watchDownloads();
    await show(setup);
    const button = screen.getByRole('button', { name: '导出 CSV' }) as HTMLButtonElement;
    fireEvent.click(button);
    await advance();
    expect(noticeTexts()).toEqual([text]);
    expect(noticeDetails()).toEqual([detail]);
    expect(button.disabled).toBe(false);
  });
});
