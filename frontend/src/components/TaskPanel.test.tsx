import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, task, type FakeBridge } from '../../test/fakeBridge';
import { account, advance, noticeDetails, noticeTexts, renderApp, storeBook, useFakeClock } from '../../test/renderApp';
import type { AutoClaimConfig, MultiTaskListResponse, TaskInfo } from '../lib/types';

const cards = () => screen.queryAllByTestId('task-card');
const listing = (tasks: TaskInfo[]) => ({ success: true, message: '任务列表获取成功', tasks });

async function startOneTask(bridge: FakeBridge) {
  fireEvent.click(screen.getByRole('button', { name: /启动自动认领/ }));
  await advance();
  expect(bridge.app.StartAccountTask).toHaveBeenCalled();
}

async function withRunningPoll(tasks: TaskInfo[]) {
  storeBook([account('甲')]);
  const rendered = await renderApp((b) => b.app.GetAllTasksStatus.mockResolvedValue(listing(tasks)));
  await startOneTask(rendered.bridge);
  await advance(2000);
  return rendered;
}

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

describe('task-list poll', () => {
  it('does not list tasks at page load, only 2000 ms after a successful start', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp((b) => b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_甲_1')])));
    await advance(10_000);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
    expect(screen.queryByText('运行中的任务')).toBeNull();

    await startOneTask(bridge);
    await advance(1999);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
    await advance(1);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
    expect(cards()).toHaveLength(1);
  });

  it('keeps one poll however often a task is started', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    await startOneTask(bridge);
    await startOneTask(bridge);
    bridge.app.GetAllTasksStatus.mockClear();
    await advance(6000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(3);
  });

  it('stops when a refresh empties the list, and a later start brings it back', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([]));
    await advance(2000);
    expect(screen.queryByText('运行中的任务')).toBeNull();
    bridge.app.GetAllTasksStatus.mockClear();
    await advance(10_000);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();

    await startOneTask(bridge);
    await advance(2000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
  });

  it('keeps polling while a stopped task stays listed', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1', false, 10)]);
    bridge.app.GetAllTasksStatus.mockClear();
    await advance(4000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(2);
  });

  it.each<[string, (b: FakeBridge) => void, unknown[][]]>([
    [
      'is not successful',
      (b) => b.app.GetAllTasksStatus.mockResolvedValue({ success: false, message: 'x', tasks: [] }),
      [],
    ],
    ['is rejected', (b) => b.app.GetAllTasksStatus.mockRejectedValue('down'), [['获取任务状态失败:', 'down']]],
  ])('keeps the last list when a refresh %s', async (_case, fail, consoleLines) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    fail(bridge);
    await advance(2000);
    expect(cards()).toHaveLength(1);
    expect(noticeTexts().filter((t) => !t.startsWith('任务启动成功'))).toEqual([]);
    expect(error.mock.calls).toEqual(consoleLines);
  });

  it('stops polling when the page is unloaded', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    window.dispatchEvent(new Event('pagehide'));
    bridge.app.GetAllTasksStatus.mockClear();
    await advance(6000);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
  });
});

describe('task cards', () => {
  it('draws one card per task in reply order, with state, count and error', async () => {
    await withRunningPoll([
      task('task_甲_1714523400000000000', true, 7),
      task('task_乙_1714523500000000000', false, 10, '认领失败: <b>已被领取</b>'),
    ]);
    const [running, stopped] = cards().map((c) => within(c));
    expect(running.getByText('甲')).toBeTruthy();
    expect(running.getByText('任务ID: task_甲_1...')).toBeTruthy();
    expect(running.getByText('运行中')).toBeTruthy();
    expect(running.getByText('成功认领: 7')).toBeTruthy();
    expect(running.queryByText(/最后错误/)).toBeNull();
    expect((running.getByRole('button', { name: '停止' }) as HTMLButtonElement).disabled).toBe(false);

    expect(stopped.getByText('已停止')).toBeTruthy();
    expect(stopped.getByText('最后错误: 认领失败: <b>已被领取</b>')).toBeTruthy();
    expect((stopped.getByRole('button', { name: '停止' }) as HTMLButtonElement).disabled).toBe(true);
    // Only a card whose task has stopped offers to clear it.
    expect(running.queryByRole('button', { name: '移除' })).toBeNull();
    expect(stopped.getByRole('button', { name: '移除' })).toBeTruthy();
  });

  function config(change: Partial<AutoClaimConfig>): AutoClaimConfig {
    return {
      ServerBaseURL: '',
      Cookie: '',
      TaskType: 'audittask',
      ClaimLimit: 10,
      Interval: 1,
      MaxPages: 0,
      ConcurrentClaims: 10,
      StepID: 0,
      SubjectID: 0,
      ClueTypeID: 0,
      IncludeKeywords: [],
      ExcludeKeywords: [],
      StartTime: '',
      EndTime: '',
      TaskLabel: '甲',
      ...change,
    };
  }

  it('says on each card what its task claims, with the names it was started with', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp();
    const listed: TaskInfo[] = [
      { ...task('task_甲_1'), config: config({ StepID: 2, SubjectID: 12, ClueTypeID: 21, IncludeKeywords: ['函数'] }) },
      {
        ...task('task_甲_2'),
        config: config({
          TaskType: 'producetask',
          StepID: 1,
          SubjectID: 11,
          ExcludeKeywords: ['作文', '日记'],
          StartTime: '2027-01-02 00:00:00',
          EndTime: '2027-01-02 23:59:59',
        }),
      },
      // Started before this page was opened elsewhere: only its ids are known.
      { ...task('task_乙_3'), config: config({ StepID: 3 }) },
    ];
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing(listed));
    bridge.app.StartAccountTask.mockResolvedValueOnce({ success: true, message: 'ok', taskId: 'task_甲_1' });
    fireEvent.change(screen.getByLabelText('学段'), { target: { value: '初中' } });
    fireEvent.change(screen.getByLabelText('学科'), { target: { value: '语文' } });
    await startOneTask(bridge);
    bridge.app.StartAccountTask.mockResolvedValueOnce({ success: true, message: 'ok', taskId: 'task_甲_2' });
    fireEvent.change(screen.getByLabelText('学段'), { target: { value: '小学' } });
    fireEvent.change(screen.getByLabelText('学科'), { target: { value: '数学' } });
    fireEvent.change(screen.getByLabelText('类型'), { target: { value: '' } });
    await startOneTask(bridge);
    await advance(2000);
    const lines = cards().map((c) => within(c).getByTestId('task-summary'));
    expect(lines.map((l) => l.textContent)).toEqual([
      '审核 · 初中/语文/试题 · 包含: 函数',
      '生产 · 小学/数学 · 排除: 作文, 日记 · 01-02 00:00 至 01-02 23:59:59',
      '审核 · 学段 3',
    ]);
    // One line, cut when too long, with the whole text on the pointer.
    expect(lines.every((l) => l.classList.contains('truncate') && l.title === l.textContent)).toBe(true);
  });

  it.each([
    [
      '获取任务列表出错：GET "http://127.0.0.1:1/edushop/question/audittask/list?pn=1": Couldn\'t connect to server',
      '无法连接平台',
    ],
    [
      '获取任务列表出错：HTTP error! status: 429, URL: http://127.0.0.1:1/edushop/question/audittask/list?pn=1',
      '平台限速',
    ],
    ['认领任务出错：HTTP error! status: 503, URL: http://x/edushop/question/audittask/claim', '平台限速'],
    ['获取任务列表出错：HTTP error! status: 401, URL: http://x/list', '登录已失效'],
    ['获取任务列表失败：用户未登录', '登录已失效'],
    ['获取任务列表出错：HTTP error! status: 502, URL: http://x/list', '平台出错'],
    ['获取任务列表出错：GET "http://x/list": no answer within 10000 ms', '平台响应超时'],
    [
      '获取任务列表出错：GET "https://x/list": SSL certificate problem: unable to get local issuer certificate',
      '安全连接失败',
    ],
    ['获取任务列表出错：json: cannot read string into field TaskList.total of type int', '平台回复无法识别'],
    ['没有有效的认领响应', '平台回复无法识别'],
    ['认领任务出错：something new', '认领出错'],
  ])('puts a short reason before the technical text %o', async (lastError, reason) => {
    await withRunningPoll([task('task_甲_1', true, 0, lastError)]);
    const error = within(cards()[0]).getByTestId('task-error');
    const [line, technical] = Array.from(error.children) as HTMLElement[];
    expect(line.textContent).toBe(`最后错误: ${reason}`);
    expect(technical.textContent).toBe(lastError);
    expect(technical.title).toBe(lastError);
    expect(technical.className).toMatch(/truncate/);
  });

  it('follows the order of each reply', async () => {
    const { bridge } = await withRunningPoll([task('task_a_1'), task('task_b_2')]);
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_b_2'), task('task_a_1')]));
    await advance(2000);
    expect(cards().map((c) => c.querySelector('h4')!.textContent)).toEqual(['b', 'a']);
  });
});

describe('bringing the new card into view', () => {
  it('scrolls the card of the task just started into view once, when it first appears', async () => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = vi.fn(function (this: Element) {
      scrolled.push(this);
    });
    storeBook([account('甲')]);
    const { bridge } = await renderApp((b) =>
      b.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_x_0'), task('task_a_1')])),
    );
    await startOneTask(bridge);
    expect(scrolled).toEqual([]);
    await advance(2000);
    expect(scrolled).toEqual([cards()[1]]);
    await advance(4000);
    expect(scrolled).toHaveLength(1);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
});

describe('removing a stopped card', () => {
  it('removes that one task and leaves the running one and the poll alone', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1', true), task('task_乙_2', false, 10)]);
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([task('task_甲_1', true)]));
    bridge.app.GetAllTasksStatus.mockClear();
    fireEvent.click(within(cards()[1]).getByRole('button', { name: '移除' }));
    await advance();
    expect(bridge.app.RemoveTask).toHaveBeenCalledWith('task_乙_2');
    expect(bridge.app.StopTask).not.toHaveBeenCalled();
    expect(bridge.app.StopAllTasks).not.toHaveBeenCalled();
    expect(noticeTexts().at(-1)).toBe('任务已移除');
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
    expect(cards().map((c) => c.querySelector('h4')!.textContent)).toEqual(['甲']);
    await advance(2000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(2);
  });

  it.each<[string, () => Promise<unknown>, string, string]>([
    [
      'refused',
      () => Promise.resolve({ success: false, message: '任务仍在运行，请先停止' }),
      '移除失败: 任务仍在运行，请先停止',
      '',
    ],
    [
      'rejected',
      () => Promise.reject('RemoveTask: takes 1 argument'),
      '移除失败: 网络连接失败',
      'RemoveTask: takes 1 argument',
    ],
  ])('%s: error notice and the card stays', async (_case, reply, notice, reason) => {
    const { bridge } = await withRunningPoll([task('task_乙_2', false, 10)]);
    bridge.app.RemoveTask.mockImplementation(reply as never);
    fireEvent.click(screen.getByRole('button', { name: '移除' }));
    await advance();
    expect(noticeTexts().at(-1)).toBe(notice);
    expect(noticeDetails().at(-1)).toBe(reason);
    expect(cards()).toHaveLength(1);
  });
});

describe('stopping', () => {
  it('stops one task, refreshes at once and hides the panel when that was the last', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    bridge.app.GetAllTasksStatus.mockResolvedValue(listing([]));
    bridge.app.GetAllTasksStatus.mockClear();
    fireEvent.click(screen.getByRole('button', { name: '停止' }));
    await advance();
    expect(bridge.app.StopTask).toHaveBeenCalledWith('task_甲_1');
    expect(noticeTexts()).toContain('任务已停止: 自动认领任务已停止');
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('运行中的任务')).toBeNull();
    await advance(6000);
    expect(bridge.app.GetAllTasksStatus).toHaveBeenCalledTimes(1);
  });

  it.each<[string, 'StopTask' | 'StopAllTasks', () => Promise<unknown>, string, string]>([
    [
      'stop refused',
      'StopTask',
      () => Promise.resolve({ success: false, message: '任务不存在' }),
      '停止失败: 任务不存在',
      '',
    ],
    [
      'stop rejected',
      'StopTask',
      () => Promise.reject('StopTask: takes 1 argument'),
      '停止失败: 网络连接失败',
      'StopTask: takes 1 argument',
    ],
    [
      'stop-all refused',
      'StopAllTasks',
      () => Promise.resolve({ success: false, message: '失败' }),
      '停止失败: 失败',
      '',
    ],
    ['stop-all rejected', 'StopAllTasks', () => Promise.reject('HTTP 502'), '停止失败: 网络连接失败', 'HTTP 502'],
  ])('%s: error notice and the cards stay', async (_case, op, reply, notice, reason) => {
    const { bridge } = await withRunningPoll([task('task_甲_1')]);
    bridge.app[op].mockImplementation(reply as never);
    fireEvent.click(screen.getByRole('button', { name: op === 'StopTask' ? '停止' : '停止所有任务' }));
    await advance();
    expect(noticeTexts().at(-1)).toBe(notice);
    expect(noticeDetails().at(-1)).toBe(reason);
    expect(cards()).toHaveLength(1);
  });

  it('stops all tasks: notice, panel hidden, poll ended, and a listing already under way is ignored', async () => {
    const { bridge } = await withRunningPoll([task('task_甲_1'), task('task_乙_2')]);
    const inFlight = deferred<MultiTaskListResponse>();
    bridge.app.GetAllTasksStatus.mockReturnValueOnce(inFlight.promise);
    await advance(2000);
    bridge.app.StopAllTasks.mockResolvedValue({ success: true, message: '已停止 2 个任务' });
    fireEvent.click(screen.getByRole('button', { name: '停止所有任务' }));
    await advance();
    expect(noticeTexts()).toContain('已停止所有任务: 已停止 2 个任务');
    expect(screen.queryByText('运行中的任务')).toBeNull();

    await act(async () => inFlight.resolve(listing([task('task_甲_1')])));
    expect(cards()).toHaveLength(0);
    bridge.app.GetAllTasksStatus.mockClear();
    await advance(6000);
    expect(bridge.app.GetAllTasksStatus).not.toHaveBeenCalled();
  });
});
