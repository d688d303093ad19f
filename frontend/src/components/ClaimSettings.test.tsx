import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, labelGroups } from '../../test/fakeBridge';
import { account, advance, noticeDetails, noticeTexts, renderApp, storeBook, useFakeClock } from '../../test/renderApp';
import type { AutoClaimConfig, LabelReply } from '../lib/types';

const startButton = () => screen.getByRole('button', { name: /启动自动认领|启动中/ }) as HTMLButtonElement;
const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const optionsOf = (label: string) => Array.from(select(label).options).map((o) => o.value);
const summary = () =>
  Array.from(screen.getByTestId('summary').children)
    .slice(1)
    .map((n) => n.textContent);

async function press(button: HTMLElement) {
  fireEvent.click(button);
  await advance();
}

function sentConfig(app: { StartAccountTask: { mock: { calls: unknown[][] } } }): AutoClaimConfig {
  return app.StartAccountTask.mock.calls.at(-1)![0] as AutoClaimConfig;
}

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

describe('label loading', () => {
  it('loads once at start for the stored task type and fills the selects with the first entries', async () => {
    storeBook([account('甲')]);
    localStorage.setItem('selectedTaskType', 'producetask');
    const { bridge } = await renderApp();
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledWith('producetask', 'cookie-甲');
    expect(select('任务类型').value).toBe('producetask');
    expect([select('学段').value, select('学科').value, select('类型').value]).toEqual(['小学', '数学', '试题']);
    expect(optionsOf('学段')).toEqual(['小学', '初中']);
    expect(startButton().disabled).toBe(false);
  });

  it('shows the spinner while loading and keeps start disabled', async () => {
    storeBook([account('甲')]);
    const reply = deferred<LabelReply>();
    await renderApp((b) => b.app.GetTaskLabels.mockReturnValueOnce(reply.promise as never));
    expect(screen.getByText('加载筛选数据中...')).toBeTruthy();
    expect(startButton().disabled).toBe(true);
    await act(async () => reply.resolve({ errno: 0, errmsg: '', data: { filter: labelGroups() } }));
    expect(screen.queryByText('加载筛选数据中...')).toBeNull();
    expect(startButton().disabled).toBe(false);
  });

  it('changing the task type stores it and reloads for the new type', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp();
    fireEvent.change(select('任务类型'), { target: { value: 'producetask' } });
    await advance();
    expect(localStorage.getItem('selectedTaskType')).toBe('producetask');
    expect(bridge.app.GetTaskLabels).toHaveBeenLastCalledWith('producetask', 'cookie-甲');
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledTimes(2);
  });

  it('changing the task type with no account shows "请先选择账户" and leaves start disabled', async () => {
    const { bridge } = await renderApp();
    fireEvent.change(select('任务类型'), { target: { value: 'producetask' } });
    await advance();
    expect(select('任务类型').value).toBe('producetask');
    expect(localStorage.getItem('selectedTaskType')).toBe('producetask');
    expect(noticeTexts()).toEqual(['请先选择账户']);
    expect(bridge.app.GetTaskLabels).not.toHaveBeenCalled();
    expect(startButton().disabled).toBe(true);
  });

  it.each<[string, LabelReply | string, string]>([
    ['a non-zero errno with a message', { errno: 3, errmsg: '登录已过期', data: null }, '获取标签信息失败: 登录已过期'],
    ['a non-zero errno without a message', { errno: 3, errmsg: '' }, '获取标签信息失败: 错误码: 3'],
    ['a reply without errno', { errmsg: '' }, '获取标签信息失败: 错误码: 未知'],
    ['a rejected call', 'HTTP error! status: 500, URL: x', '获取标签信息失败: 网络连接失败'],
  ])('reports %s and leaves the label area empty', async (_case, reply, notice) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    storeBook([account('甲')]);
    await renderApp((b) =>
      typeof reply === 'string'
        ? b.app.GetTaskLabels.mockRejectedValue(reply)
        : b.app.GetTaskLabels.mockResolvedValue(reply as never),
    );
    expect(noticeTexts()).toEqual([notice]);
    expect(noticeDetails()).toEqual([typeof reply === 'string' ? reply : '']);
    expect(screen.queryByLabelText('学段')).toBeNull();
    expect(startButton().disabled).toBe(true);
  });

  it('a reply without filter leaves no selects and start disabled', async () => {
    storeBook([account('甲')]);
    await renderApp((b) =>
      b.app.GetTaskLabels.mockResolvedValue({ errno: 0, errmsg: '', data: { filter: null } } as never),
    );
    expect(screen.queryByLabelText('学段')).toBeNull();
    expect(startButton().disabled).toBe(true);
  });

  it('ignores a late reply of an older load', async () => {
    storeBook([account('甲')]);
    const old = deferred<LabelReply>();
    const { bridge } = await renderApp((b) => b.app.GetTaskLabels.mockReturnValueOnce(old.promise as never));
    fireEvent.change(select('任务类型'), { target: { value: 'producetask' } });
    await advance();
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledTimes(2);
    await act(async () =>
      old.resolve({ errno: 0, data: { filter: [{ id: 'step', name: '学段', list: [{ id: 7, name: '旧' }] }] } }),
    );
    expect(optionsOf('学段')).toEqual(['小学', '初中']);
  });

  async function addAccount(cookie: string) {
    fireEvent.click(screen.getByRole('button', { name: '+ 添加账户' }));
    fireEvent.change(screen.getByPlaceholderText('请粘贴你的百度教育Cookie...✨'), { target: { value: cookie } });
    await advance(500);
    fireEvent.click(screen.getAllByRole('button').find((b) => b.classList.contains('min-w-[120px]'))!);
    await advance();
  }

  async function deleteAccount(name: string) {
    fireEvent.click(screen.getByRole('button', { name: /选择账户|甲|乙/ }));
    fireEvent.click(screen.getByRole('button', { name: `删除账户 ${name}` }));
    fireEvent.click(screen.getByRole('button', { name: '删除' }));
    await advance();
  }

  it('adding an account reloads the labels and keeps the choices the new lists still offer', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp();
    fireEvent.change(select('学段'), { target: { value: '初中' } });
    fireEvent.change(select('学科'), { target: { value: '语文' } });
    await addAccount('BDUSS=n');
    expect(bridge.app.GetTaskLabels).toHaveBeenLastCalledWith('audittask', 'BDUSS=n');
    expect([select('学段').value, select('学科').value, select('类型').value]).toEqual(['初中', '语文', '试题']);
    expect(noticeTexts()).toEqual(['账户添加成功']);
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({ StepID: 2, SubjectID: 12, ClueTypeID: 21 });
  });

  it('deleting an account keeps what is offered and says which choice is gone', async () => {
    storeBook([account('甲'), account('乙')], 'acc_乙');
    const { bridge } = await renderApp();
    fireEvent.change(select('学段'), { target: { value: '初中' } });
    fireEvent.change(select('学科'), { target: { value: '语文' } });
    // 甲's lists offer no 初中.
    bridge.app.GetTaskLabels.mockResolvedValue({
      errno: 0,
      errmsg: '',
      data: { filter: labelGroups().map((g) => (g.id === 'step' ? { ...g, list: [{ id: 1, name: '小学' }] } : g)) },
    });
    await deleteAccount('乙');
    expect(bridge.app.GetTaskLabels).toHaveBeenLastCalledWith('audittask', 'cookie-甲');
    expect([select('学段').value, select('学科').value]).toEqual(['小学', '语文']);
    expect(noticeTexts()).toEqual(['账户已删除', '筛选条件已变化: 学段 "初中" 已不可选，改为 "小学"']);
    expect(document.querySelectorAll('.toast .alert')[1].classList.contains('alert-warning')).toBe(true);
  });

  it('a failed reload does not forget the choices: the next load restores them', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    storeBook([account('甲')]);
    const { bridge } = await renderApp();
    fireEvent.change(select('学科'), { target: { value: '语文' } });
    bridge.app.GetTaskLabels.mockRejectedValueOnce('HTTP 500');
    fireEvent.change(select('任务类型'), { target: { value: 'producetask' } });
    await advance();
    expect(screen.queryByLabelText('学科')).toBeNull();
    fireEvent.change(select('任务类型'), { target: { value: 'audittask' } });
    await advance();
    expect(select('学科').value).toBe('语文');
  });
});

describe('settings and the configuration sent', () => {
  async function ready() {
    storeBook([account('甲', 'BDUSS=jia')]);
    return renderApp();
  }

  it('sends the chosen ids, the keywords and the account name as the task label', async () => {
    const { bridge } = await ready();
    fireEvent.change(select('学段'), { target: { value: '初中' } });
    fireEvent.change(select('学科'), { target: { value: '语文' } });
    const include = screen.getByRole('textbox', { name: '包含关键词' });
    for (const k of [' 函数 ', '函数', '   ']) {
      fireEvent.change(include, { target: { value: k } });
      fireEvent.keyDown(include, { key: 'Enter' });
    }
    fireEvent.change(screen.getByRole('textbox', { name: '排除关键词' }), { target: { value: '作文' } });
    fireEvent.click(screen.getAllByRole('button', { name: '添加' })[1]);
    expect((include as HTMLInputElement).value).toBe('   ');

    await press(startButton());
    expect(sentConfig(bridge.app)).toEqual({
      ServerBaseURL: '',
      Cookie: 'BDUSS=jia',
      TaskType: 'audittask',
      ClaimLimit: 10,
      Interval: 1,
      MaxPages: 0,
      ConcurrentClaims: 10,
      StepID: 2,
      SubjectID: 12,
      ClueTypeID: 21,
      IncludeKeywords: ['函数'],
      ExcludeKeywords: ['作文'],
      StartTime: '',
      EndTime: '',
      TaskLabel: '甲',
      ThrottleBackoff: true,
    });
    expect(summary()).toEqual(['任务类型: 审核 | 上限: 10个 | 间隔: 1秒', '包含: 函数 排除: 作文']);
    expect(noticeTexts()).toContain('关键词 "函数" 已在列表中');
  });

  it.each([
    { stored: null, shown: true, clicked: false },
    { stored: '1', shown: true, clicked: false },
    { stored: '0', shown: false, clicked: true },
  ])('back-off switch stored as $stored: shown $shown, the next start carries $clicked after a click', async (c) => {
    if (c.stored !== null) localStorage.setItem('throttleBackoff', c.stored);
    const { bridge } = await ready();
    const toggle = screen.getByRole('checkbox', { name: /平台限速/ }) as HTMLInputElement;
    expect(toggle.checked).toBe(c.shown);
    await press(startButton());
    expect(sentConfig(bridge.app).ThrottleBackoff).toBe(c.shown);

    fireEvent.click(toggle);
    expect(localStorage.getItem('throttleBackoff')).toBe(c.clicked ? '1' : '0');
    await press(startButton());
    expect(sentConfig(bridge.app).ThrottleBackoff).toBe(c.clicked);
  });

  it('removes one keyword', async () => {
    await ready();
    const include = screen.getByRole('textbox', { name: '包含关键词' });
    for (const k of ['a', 'b', 'c']) {
      fireEvent.change(include, { target: { value: k } });
      fireEvent.keyDown(include, { key: 'Enter' });
    }
    fireEvent.click(screen.getByRole('button', { name: '删除 b' }));
    expect(summary()[1]).toBe('包含: a, c ');
  });

  it.each([
    ['包含关键词', ['函数', ' 函数 ', '函数 '], ['函数']],
    ['排除关键词', ['作文', '作文', '日记'], ['作文', '日记']],
    ['包含关键词', ['a', 'A'], ['a', 'A']],
  ])('in %s, adding %o keeps %o and says so for each copy', async (box, typed, kept) => {
    const { bridge } = await ready();
    const input = screen.getByRole('textbox', { name: box }) as HTMLInputElement;
    for (const k of typed) {
      fireEvent.change(input, { target: { value: k } });
      fireEvent.keyDown(input, { key: 'Enter' });
      expect(input.value).toBe('');
    }
    expect(noticeTexts().filter((t) => t.endsWith('已在列表中'))).toHaveLength(typed.length - kept.length);
    await press(startButton());
    expect(sentConfig(bridge.app)[box === '包含关键词' ? 'IncludeKeywords' : 'ExcludeKeywords']).toEqual(kept);
  });

  it('cuts a long keyword to the row, whole in its tooltip', async () => {
    await ready();
    const long = '一个非常长的关键词'.repeat(12);
    const input = screen.getByRole('textbox', { name: '包含关键词' });
    fireEvent.change(input, { target: { value: long } });
    fireEvent.keyDown(input, { key: 'Enter' });
    const text = screen.getByTitle(long);
    expect(text.textContent).toBe(long);
    expect(text.classList.contains('truncate')).toBe(true);
    expect(text.closest('.badge')!.classList.contains('max-w-full')).toBe(true);
  });

  it.each([
    ['', '1', 0, 1, '任务类型: 审核 | 上限: 10个 | 间隔: 1秒'],
    ['5000', '', 5000, 0, '任务类型: 审核 | 上限: 5000个 | 间隔: 1秒'],
    ['7', '0.25', 7, 0.25, '任务类型: 审核 | 上限: 7个 | 间隔: 0.25秒'],
  ])(
    'limit box %o and interval box %o are sent as %d and %d, and the summary shows what runs',
    async (limit, interval, sentLimit, sentInterval, line) => {
      const { bridge } = await ready();
      fireEvent.change(screen.getByLabelText('认领上限：'), { target: { value: limit } });
      fireEvent.change(screen.getByLabelText('轮询间隔：'), { target: { value: interval } });
      expect(summary()[0]).toBe(line);
      await press(startButton());
      expect(sentConfig(bridge.app)).toMatchObject({ ClaimLimit: sentLimit, Interval: sentInterval });
    },
  );

  const fieldProblems = () => screen.queryAllByTestId('field-problem').map((n) => n.textContent);

  it.each<[string, string, string, string, string]>([
    ['a negative limit', '-3', '1', '认领上限需为正整数', '上限: -3个 (无效)'],
    ['a typed limit of 0', '0', '1', '认领上限需为正整数', '上限: 0个 (无效)'],
    ['a fractional limit', '2.5', '1', '认领上限需为正整数', '上限: 2.5个 (无效)'],
    [
      'a limit past exact integers',
      '9007199254740993',
      '1',
      '认领上限过大，请填写更小的正整数',
      '上限: 9007199254740992个 (无效)',
    ],
    ['an interval of 0', '10', '0', '轮询间隔需为正数，至少 0.001 秒', '间隔: 0秒 (无效)'],
    ['a negative interval', '10', '-1', '轮询间隔需为正数，至少 0.001 秒', '间隔: -1秒 (无效)'],
    ['an interval under a millisecond', '10', '0.0001', '轮询间隔需为正数，至少 0.001 秒', '间隔: 0.0001秒 (无效)'],
  ])('refuses %s at its field and at start, and sends nothing', async (_case, limit, interval, problem, shown) => {
    const { bridge } = await ready();
    fireEvent.change(screen.getByLabelText('认领上限：'), { target: { value: limit } });
    fireEvent.change(screen.getByLabelText('轮询间隔：'), { target: { value: interval } });
    expect(fieldProblems()).toEqual([problem]);
    const field = screen.getByLabelText(problem.startsWith('认领上限') ? '认领上限：' : '轮询间隔：');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(field.getAttribute('aria-describedby')!)!.textContent).toBe(problem);
    expect(summary()[0]).toContain(shown);
    await press(startButton());
    expect(bridge.app.StartAccountTask).not.toHaveBeenCalled();
    expect(noticeTexts()).toEqual([`无法启动: ${problem}`]);
    expect(startButton().disabled).toBe(false);

    // Mended, the field says nothing more and the start goes.
    fireEvent.change(field, { target: { value: '' } });
    expect(fieldProblems()).toEqual([]);
    await press(startButton());
    expect(bridge.app.StartAccountTask).toHaveBeenCalledTimes(1);
  });

  it('refuses a window that ends before it starts, and a picked day keeps the end at 23:59:59', async () => {
    vi.setSystemTime(new Date(2024, 4, 1, 15, 42));
    localStorage.setItem('selectedTaskType', 'producetask');
    const { bridge } = await ready();
    fireEvent.click(screen.getByRole('button', { name: '重置为今天' }));
    fireEvent.change(screen.getByLabelText('开始时间'), { target: { value: '2024-05-02T00:00' } });
    expect(fieldProblems()).toEqual(['结束时间不能早于开始时间']);
    expect(screen.getByLabelText('结束时间').getAttribute('aria-invalid')).toBe('true');
    await press(startButton());
    expect(bridge.app.StartAccountTask).not.toHaveBeenCalled();
    expect(noticeTexts()).toEqual(['无法启动: 结束时间不能早于开始时间']);

    // The calendar hands back the picked day at the minute.
    fireEvent.change(screen.getByLabelText('结束时间'), { target: { value: '2024-05-03T23:59' } });
    expect(localStorage.getItem('clueEndTime')).toBe('2024-05-03T23:59:59');
    expect(fieldProblems()).toEqual([]);
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({ StartTime: '2024-05-02 00:00:00', EndTime: '2024-05-03 23:59:59' });
  });

  it('switching the unit converts the value, and milliseconds are sent as seconds', async () => {
    const { bridge } = await ready();
    const box = screen.getByLabelText('轮询间隔：') as HTMLInputElement;
    fireEvent.change(box, { target: { value: '1.5' } });
    fireEvent.change(select('间隔单位'), { target: { value: 'milliseconds' } });
    expect(box.value).toBe('1500');
    expect(box.min).toBe('10');
    expect(summary()[0]).toBe('任务类型: 审核 | 上限: 10个 | 间隔: 1500毫秒');
    fireEvent.change(box, { target: { value: '500' } });
    await press(startButton());
    expect(sentConfig(bridge.app).Interval).toBe(0.5);
    fireEvent.change(select('间隔单位'), { target: { value: 'seconds' } });
    expect(box.value).toBe('0.5');
  });

  it('keeps the window in storage, resets it to today and sends it even after switching to review', async () => {
    vi.setSystemTime(new Date(2024, 4, 1, 15, 42));
    const { bridge } = await ready();
    expect(screen.queryByText('重置为今天')).toBeNull();
    fireEvent.change(select('任务类型'), { target: { value: 'producetask' } });
    await advance();
    fireEvent.click(screen.getByRole('button', { name: '重置为今天' }));
    expect(localStorage.getItem('clueStartTime')).toBe('2024-05-01T00:00');
    expect(localStorage.getItem('clueEndTime')).toBe('2024-05-01T23:59:59');
    expect(summary()[1]).toBe('时间过滤: 从 2024-05-01 00:00 到 2024-05-01 23:59:59');
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({ StartTime: '2024-05-01 00:00:00', EndTime: '2024-05-01 23:59:59' });
    fireEvent.change(screen.getByLabelText('结束时间'), { target: { value: '' } });
    expect(localStorage.getItem('clueEndTime')).toBe('');
    expect(summary()).toEqual(['任务类型: 生产 | 上限: 10个 | 间隔: 1秒', '时间过滤: 从 2024-05-01 00:00 无结束时间']);

    fireEvent.change(select('任务类型'), { target: { value: 'audittask' } });
    await advance();
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({
      TaskType: 'audittask',
      StartTime: '2024-05-01 00:00:00',
      EndTime: '',
    });
  });

  it('reads the stored window at start', async () => {
    localStorage.setItem('clueStartTime', '2024-06-01T08:00');
    localStorage.setItem('selectedTaskType', 'producetask');
    await ready();
    expect((screen.getByLabelText('开始时间') as HTMLInputElement).value).toBe('2024-06-01T08:00');
  });
});

describe('settings kept across a restart', () => {
  async function editEverything() {
    storeBook([account('甲')]);
    const view = await renderApp();
    fireEvent.change(screen.getByLabelText('认领上限：'), { target: { value: '25' } });
    fireEvent.change(select('间隔单位'), { target: { value: 'milliseconds' } });
    fireEvent.change(screen.getByLabelText('轮询间隔：'), { target: { value: '500' } });
    fireEvent.change(select('学段'), { target: { value: '初中' } });
    fireEvent.change(select('学科'), { target: { value: '语文' } });
    for (const [box, k] of [
      ['包含关键词', '函数'],
      ['排除关键词', '作文'],
    ]) {
      fireEvent.change(screen.getByRole('textbox', { name: box }), { target: { value: k } });
      fireEvent.keyDown(screen.getByRole('textbox', { name: box }), { key: 'Enter' });
    }
    view.unmount();
  }

  it('comes back with the limit, interval, unit, keywords and choices, and sends them', async () => {
    await editEverything();
    const { bridge } = await renderApp();
    expect((screen.getByLabelText('认领上限：') as HTMLInputElement).value).toBe('25');
    expect((screen.getByLabelText('轮询间隔：') as HTMLInputElement).value).toBe('500');
    expect(select('间隔单位').value).toBe('milliseconds');
    expect([select('学段').value, select('学科').value, select('类型').value]).toEqual(['初中', '语文', '试题']);
    expect(summary()).toEqual(['任务类型: 审核 | 上限: 25个 | 间隔: 500毫秒', '包含: 函数 排除: 作文']);
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({
      ClaimLimit: 25,
      Interval: 0.5,
      StepID: 2,
      SubjectID: 12,
      IncludeKeywords: ['函数'],
      ExcludeKeywords: ['作文'],
    });
  });

  it('keeps the choices through a failed first load, and the stored keys keep their plain texts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await editEverything();
    const failing = await renderApp((b) => b.app.GetTaskLabels.mockRejectedValueOnce('HTTP 500'));
    expect(screen.queryByLabelText('学段')).toBeNull();
    failing.unmount();
    await renderApp();
    expect([select('学段').value, select('学科').value]).toEqual(['初中', '语文']);
    expect(localStorage.getItem('selectedTaskType')).toBe('audittask');
    expect(localStorage.getItem('savedAccounts')).toContain('甲');
  });

  it.each([
    ['not JSON', '{'],
    ['a list', '[1, 2]'],
    ['members of the wrong kind', '{"limitText": 5, "intervalUnit": "hours", "includeKeywords": "a", "choices": 3}'],
  ])('a stored record that is %s gives the initial settings', async (_case, stored) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('claimSettings', stored);
    storeBook([account('甲')]);
    await renderApp();
    expect(summary()).toEqual(['任务类型: 审核 | 上限: 10个 | 间隔: 1秒']);
    expect([select('学段').value, select('学科').value]).toEqual(['小学', '数学']);
  });
});

describe('run hours', () => {
  const box = (label: '运行开始时间' | '运行结束时间') => screen.getByLabelText(label) as HTMLInputElement;
  const problems = () => screen.queryAllByTestId('field-problem').map((n) => n.textContent);
  async function ready() {
    storeBook([account('甲')]);
    return renderApp();
  }

  it('sends a pair across midnight, shows it in the summary and keeps it across a restart', async () => {
    const view = await ready();
    fireEvent.change(box('运行开始时间'), { target: { value: '22:00' } });
    fireEvent.change(box('运行结束时间'), { target: { value: '06:30' } });
    expect(summary()).toContain('运行时段: 22:00 至 06:30（跨午夜）');
    await press(startButton());
    expect(sentConfig(view.bridge.app)).toMatchObject({ RunFrom: '22:00', RunUntil: '06:30' });
    expect(JSON.parse(localStorage.getItem('claimRunHours')!)).toEqual({ from: '22:00', until: '06:30' });
    view.unmount();

    await renderApp();
    expect([box('运行开始时间').value, box('运行结束时间').value]).toEqual(['22:00', '06:30']);
    expect(summary()).toContain('运行时段: 22:00 至 06:30（跨午夜）');
  });

  it('an empty box says it is not set instead of showing a sample time, until it holds one', async () => {
    await ready();
    expect(screen.getByTestId('from-unset').textContent).toBe('未设置');
    expect(screen.getByTestId('until-unset').textContent).toBe('未设置');
    expect(box('运行开始时间').className).toContain('text-transparent');
    fireEvent.change(box('运行开始时间'), { target: { value: '08:00' } });
    expect(screen.queryByTestId('from-unset')).toBeNull();
    expect(box('运行开始时间').className).not.toContain('text-transparent');
    expect(screen.getByTestId('until-unset').textContent).toBe('未设置');
  });

  it('sends no hours while both boxes are empty, and "不限" empties them', async () => {
    const { bridge } = await ready();
    fireEvent.change(box('运行开始时间'), { target: { value: '08:00' } });
    fireEvent.change(box('运行结束时间'), { target: { value: '17:00' } });
    expect(summary()).toContain('运行时段: 08:00 至 17:00');
    fireEvent.click(screen.getByRole('button', { name: '不限' }));
    expect([box('运行开始时间').value, box('运行结束时间').value]).toEqual(['', '']);
    expect(summary().some((line) => line?.startsWith('运行时段'))).toBe(false);
    await press(startButton());
    const sent = sentConfig(bridge.app);
    expect('RunFrom' in sent || 'RunUntil' in sent).toBe(false);
  });

  it.each<[string, string, string, string]>([
    ['a start alone', '08:00', '', '运行时段需同时填写开始和结束时间'],
    ['an end alone', '', '17:00', '运行时段需同时填写开始和结束时间'],
    ['equal bounds', '09:00', '09:00', '运行时段的开始和结束不能相同'],
  ])('refuses %s at the boxes and at start, and sends nothing', async (_case, from, until, problem) => {
    const { bridge } = await ready();
    fireEvent.change(box('运行开始时间'), { target: { value: from } });
    fireEvent.change(box('运行结束时间'), { target: { value: until } });
    expect(problems()).toEqual([problem]);
    expect(box('运行开始时间').getAttribute('aria-invalid')).toBe('true');
    expect(summary().find((line) => line?.startsWith('运行时段'))).toMatch(/\(无效\)$/);
    await press(startButton());
    expect(bridge.app.StartAccountTask).not.toHaveBeenCalled();
    expect(noticeTexts()).toEqual([`无法启动: ${problem}`]);

    fireEvent.change(box('运行开始时间'), { target: { value: '07:00' } });
    fireEvent.change(box('运行结束时间'), { target: { value: '08:00' } });
    expect(problems()).toEqual([]);
    await press(startButton());
    expect(sentConfig(bridge.app)).toMatchObject({ RunFrom: '07:00', RunUntil: '08:00' });
  });

  it('a stored record of the wrong kind gives no hours', async () => {
    localStorage.setItem('claimRunHours', '{"from": 8, "until": "25:00"}');
    await ready();
    expect([box('运行开始时间').value, box('运行结束时间').value]).toEqual(['', '']);
  });
});

describe('starting a task', () => {
  it.each<[string, () => unknown, string, 'success' | 'error']>([
    [
      'success',
      () => Promise.resolve({ success: true, message: '自动认领任务已启动' }),
      '任务启动成功: 自动认领任务已启动',
      'success',
    ],
    [
      'a refusal',
      () => Promise.resolve({ success: false, message: '启动自动认领失败: cookie is required' }),
      '启动失败: 启动自动认领失败: cookie is required',
      'error',
    ],
    ['a rejection', () => Promise.reject('bad arguments'), '启动失败: 网络连接失败', 'error'],
  ])('reports %s', async (_case, reply, notice, kind) => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp((b) => b.app.StartAccountTask.mockImplementation(reply as never));
    await press(startButton());
    expect(noticeTexts()).toEqual([notice]);
    expect(document.querySelector('.toast .alert')!.classList.contains(`alert-${kind}`)).toBe(true);
    await advance(2000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(kind === 'success' ? 1 : 0);
  });

  it('gives the backend reason of a rejected start on a second line, never the cookie', async () => {
    storeBook([account('甲', 'BDUSS=secretvalue1')]);
    await renderApp((b) =>
      b.app.StartAccountTask.mockRejectedValue('StartAccountTask: Cookie: BDUSS=secretvalue1 is not text'),
    );
    await press(startButton());
    expect(noticeTexts()).toEqual(['启动失败: 网络连接失败']);
    expect(noticeDetails()).toEqual(['StartAccountTask: Cookie: *** is not text']);
    expect(document.querySelector('.toast')!.textContent).not.toContain('secretvalue1');
  });

  it('shows "启动中..." and cannot be pressed again while a start is pending', async () => {
    storeBook([account('甲')]);
    const reply = deferred<never>();
    const { bridge } = await renderApp((b) => b.app.StartAccountTask.mockReturnValueOnce(reply.promise));
    fireEvent.click(startButton());
    fireEvent.click(startButton());
    await advance();
    expect(startButton().textContent).toContain('启动中...');
    expect(startButton().disabled).toBe(true);
    expect(bridge.app.StartAccountTask).toHaveBeenCalledTimes(1);
    await act(async () => reply.resolve({ success: true, message: 'ok' } as never));
    expect(startButton().disabled).toBe(false);
  });
});
