import { act, fireEvent, renderHook, screen, within } from '@testing-library/react';
import { useAddAccountDialog } from '../hooks/useAddAccountDialog';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge } from '../../test/fakeBridge';
import {
  account,
  advance,
  fullBookStore,
  markedProtector,
  noticeDetails,
  noticeTexts,
  renderApp,
  storeBook,
  storedBook,
  useFakeClock,
} from '../../test/renderApp';
import { Notices } from './Notices';
import type { ReactNode } from 'react';
import {
  NO_SECRET_STORE_NOTICE,
  SECRET_STORE_KEY_REFUSED_NOTICE,
  reportSecretStoreInUse,
  reportSecretStoreProblem,
} from '../lib/secretStoreStatus';

const WithNotices = ({ children }: { children: ReactNode }) => (
  <>
    {children}
    <Notices />
  </>
);

const cookieBox = () => screen.getByPlaceholderText('请粘贴你的百度教育Cookie...✨') as HTMLTextAreaElement;
const dialogConfirm = () =>
  screen.getAllByRole('button').find((b) => b.classList.contains('min-w-[120px]')) as HTMLButtonElement;
const picker = () => document.querySelector('[aria-haspopup="listbox"]') as HTMLElement;
const list = () => within(screen.getByRole('listbox'));
const currentUser = () => screen.queryByTestId('current-user')?.textContent ?? null;

/** Presses the account's ✕ and answers the question that follows with 删除. */
async function deleteAccount(press: () => void) {
  press();
  fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
  await advance();
}

async function openDialog() {
  fireEvent.click(screen.getByRole('button', { name: '+ 添加账户' }));
}

async function typeCookie(text: string) {
  fireEvent.change(cookieBox(), { target: { value: text } });
}

async function openList() {
  fireEvent.click(picker());
}

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

describe('loading the stored book', () => {
  it('selects the stored account, shows its user and writes the book back protected', async () => {
    storeBook([account('甲'), account('乙')], 'acc_乙');
    const { bridge } = await renderApp();

    expect(screen.getByRole('button', { name: '乙' })).toBeTruthy();
    expect(bridge.app.GetUserInfo).toHaveBeenCalledWith('cookie-乙');
    expect(currentUser()).toBe('👤 user-of-cookie-乙');
    const saved = storedBook();
    expect(saved.map((a) => a.name)).toEqual(['甲', '乙']);
    expect(saved.every((a) => a.cookie.startsWith('qv-enc1:'))).toBe(true);
  });

  it('reads a protected cookie and sends it plain to the backend', async () => {
    const sealed = await markedProtector.protect('BDUSS=sealed');
    storeBook([{ ...account('甲'), cookie: sealed }]);
    const { bridge } = await renderApp();
    expect(bridge.app.GetUserInfo).toHaveBeenCalledWith('BDUSS=sealed');
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledWith('audittask', 'BDUSS=sealed');
  });

  it('starts with an empty book and no call when the stored book is corrupt, and says where its text went', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const corrupt = '[{"id": "acc_1", "cookie": "BDUSS';
    localStorage.setItem('savedAccounts', corrupt);
    const { bridge } = await renderApp();
    expect(screen.getByRole('button', { name: '选择账户' })).toBeTruthy();
    expect(bridge.app.GetUserInfo).not.toHaveBeenCalled();
    expect(bridge.app.GetTaskLabels).not.toHaveBeenCalled();
    await advance();
    expect(localStorage.getItem('savedAccounts')).toBe('[]');
    const aside = Object.keys(localStorage).filter((k) => k.startsWith('savedAccounts.unreadable.'));
    expect(aside).toHaveLength(1);
    expect(localStorage.getItem(aside[0])).toBe(corrupt);
    expect(noticeTexts()).toEqual(['保存的账户列表无法读取，已从空列表开始']);
    expect(noticeDetails()).toEqual([`原内容未删除，已移到本地存储的 ${aside[0]}`]);
  });

  it.each([
    ['errno 0 without a name', { errno: 0, errmsg: '', data: { userName: '' } }, '👤 未知用户'],
    ['a non-zero errno', { errno: 110, errmsg: 'expired', data: null }, null],
  ])('current-user line for %s', async (_case, reply, line) => {
    storeBook([account('甲')]);
    await renderApp((b) => b.app.GetUserInfo.mockResolvedValue(reply as never));
    expect(currentUser()).toBe(line);
    expect(noticeTexts()).toEqual([]);
  });

  it('clears the current-user line without a notice when the refresh is rejected', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    storeBook([account('甲')]);
    await renderApp((b) => b.app.GetUserInfo.mockRejectedValue('HTTP error! status: 500, URL: x'));
    expect(currentUser()).toBeNull();
    expect(noticeTexts()).toEqual([]);
    expect(error).toHaveBeenCalledWith('获取用户信息失败:', 'HTTP error! status: 500, URL: x');
  });
});

describe('selecting and deleting', () => {
  it('selects an account from the list, stores it and shows its user even if an older reply comes later', async () => {
    storeBook([account('甲'), account('乙')]);
    const slow = deferred<never>();
    const { bridge } = await renderApp();
    bridge.app.GetUserInfo.mockReturnValueOnce(slow.promise);

    await openList();
    fireEvent.click(list().getByRole('option', { name: /乙/ }));
    await advance();
    expect(localStorage.getItem('selectedAccount')).toBe('acc_乙');
    expect(screen.queryByRole('listbox')).toBeNull();

    // The first pick was still pending when the worker switched again.
    await openList();
    fireEvent.click(list().getByRole('option', { name: /甲/ }));
    await advance();
    expect(currentUser()).toBe('👤 user-of-cookie-甲');
    await act(async () => slow.resolve({ errno: 0, data: { userName: '乙的旧回复' } } as never));
    expect(currentUser()).toBe('👤 user-of-cookie-甲');
  });

  it.each([
    ['the selected one', '甲', '乙', 'user-of-cookie-乙'],
    ['another one', '乙', '甲', 'user-of-cookie-甲'],
  ])('deleting %s keeps a valid selection', async (_case, victim, selectedAfter, line) => {
    storeBook([account('甲'), account('乙')], 'acc_甲');
    await renderApp();
    await openList();
    await deleteAccount(() => fireEvent.click(screen.getByRole('button', { name: `删除账户 ${victim}` })));

    expect(storedBook().map((a) => a.name)).toEqual([selectedAfter]);
    expect(screen.getByRole('listbox')).toBeTruthy();
    expect(list().getByRole('option', { selected: true }).textContent).toContain(selectedAfter);
    expect(currentUser()).toBe(`👤 ${line}`);
    expect(noticeTexts()).toContain('账户已删除');
  });

  it('deleting the last account clears the selection and the user line and stores an empty book', async () => {
    storeBook([account('甲')]);
    await renderApp();
    await openList();
    await deleteAccount(() => fireEvent.click(screen.getByTitle('删除账户')));
    expect(screen.getByText('暂无账户，请添加账户')).toBeTruthy();
    expect(currentUser()).toBeNull();
    expect(localStorage.getItem('savedAccounts')).toBe('[]');
    expect(screen.getByRole('button', { name: /启动自动认领/ })).toHaveProperty('disabled', true);
  });

  it.each([
    ['取消', () => fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '取消' }))],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document, { key: 'Escape' })],
    ['the backdrop', () => fireEvent.click(document.querySelector('[role="alertdialog"] .modal-backdrop')!)],
  ])('the ✕ asks first; answering with %s keeps the account', async (_case, answer) => {
    storeBook([account('甲'), account('乙')], 'acc_甲');
    await renderApp();
    await openList();
    fireEvent.click(screen.getByRole('button', { name: '删除账户 乙' }));
    const question = screen.getByRole('alertdialog', { name: '删除账户' });
    expect(question.textContent).toContain('确定删除账户 "乙" 吗？');
    // The safe answer holds the focus: Enter does not delete.
    expect(document.activeElement?.textContent).toBe('取消');
    answer();
    await advance();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(storedBook().map((a) => a.name)).toEqual(['甲', '乙']);
    expect(
      list()
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['甲', '乙']);
    expect(noticeTexts()).toEqual([]);
  });

  it('is a list box of names only, driven by the keyboard like a select', async () => {
    storeBook([account('甲'), account('乙'), account('丙')], 'acc_乙');
    await renderApp();
    fireEvent.keyDown(picker(), { key: 'ArrowDown' });
    const box = screen.getByRole('listbox');
    expect(document.activeElement).toBe(box);
    expect(
      list()
        .getAllByRole('option')
        .map((o) => o.querySelector('button')),
    ).toEqual([null, null, null]);
    const activeName = () => document.getElementById(box.getAttribute('aria-activedescendant')!)!.textContent;
    expect(activeName()).toBe('乙');

    for (const [key, name] of [
      ['ArrowDown', '丙'],
      ['ArrowDown', '丙'],
      ['Home', '甲'],
      ['ArrowUp', '甲'],
      ['End', '丙'],
      ['ArrowUp', '乙'],
      ['ArrowUp', '甲'],
    ] as const) {
      fireEvent.keyDown(box, { key });
      expect(activeName(), key).toBe(name);
    }
    fireEvent.keyDown(box, { key: 'Enter' });
    await advance();
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(localStorage.getItem('selectedAccount')).toBe('acc_甲');
    expect(document.activeElement).toBe(picker());

    fireEvent.keyDown(picker(), { key: 'Enter' });
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(localStorage.getItem('selectedAccount')).toBe('acc_甲');
  });

  it('closes the list on a press outside it', async () => {
    storeBook([account('甲')]);
    await renderApp();
    await openList();
    fireEvent.mouseDown(screen.getByRole('listbox'));
    expect(screen.queryByRole('listbox')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('cookie check', () => {
  it('verifies the trimmed text once, 500 ms after the last edit', async () => {
    const { bridge } = await renderApp();
    await openDialog();
    await typeCookie('  BDUSS=a');
    await advance(300);
    await typeCookie('BDUSS=ab \n');
    expect(cookieBox().value).toBe('BDUSS=ab');
    await advance(499);
    expect(bridge.app.GetUserInfo).not.toHaveBeenCalled();
    await advance(1);
    expect(bridge.app.GetUserInfo).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetUserInfo).toHaveBeenCalledWith('BDUSS=ab');
  });

  it('shows verifying, then success with the user name', async () => {
    const reply = deferred<never>();
    const { bridge } = await renderApp();
    bridge.app.GetUserInfo.mockReturnValueOnce(reply.promise);
    await openDialog();
    await typeCookie('BDUSS=a');
    await advance(500);
    expect(screen.getByText('验证中')).toBeTruthy();
    expect(screen.getByText('正在验证Cookie...')).toBeTruthy();
    expect(dialogConfirm().disabled).toBe(true);

    await act(async () => reply.resolve({ errno: 0, data: { userName: '张三', avatar: 'https://a/x.png' } } as never));
    expect(screen.getByText('✓ 验证成功')).toBeTruthy();
    expect(screen.getByText('用户: 张三')).toBeTruthy();
    expect(screen.getByAltText('avatar').getAttribute('src')).toBe('https://a/x.png');
    expect(dialogConfirm().disabled).toBe(false);
  });

  it.each([
    ['a non-zero errno', 'resolve', { errno: 1, data: { userName: '张三' } }, '无法获取用户信息，请检查Cookie是否正确'],
    ['an empty user name', 'resolve', { errno: 0, data: { userName: '' } }, '无法获取用户信息，请检查Cookie是否正确'],
    ['a rejected call', 'reject', 'HTTP error! status: 500, URL: x', '获取用户信息失败，请检查Cookie是否正确'],
  ])('fails verification on %s', async (_case, how, value, message) => {
    const { bridge } = await renderApp();
    if (how === 'reject') bridge.app.GetUserInfo.mockRejectedValueOnce(value);
    else bridge.app.GetUserInfo.mockResolvedValueOnce(value as never);
    await openDialog();
    await typeCookie('BDUSS=a');
    await advance(500);
    expect(screen.getByText('✗ 验证失败')).toBeTruthy();
    expect(screen.getByText('验证失败')).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
    expect(dialogConfirm().disabled).toBe(true);
  });

  it('emptying the box clears the result without a call', async () => {
    const { bridge } = await renderApp();
    await openDialog();
    await typeCookie('BDUSS=a');
    await advance(500);
    expect(screen.getByText('验证成功！')).toBeTruthy();
    await typeCookie('   ');
    await advance(1000);
    expect(bridge.app.GetUserInfo).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('验证成功！')).toBeNull();
    expect(screen.queryByText(/验证失败/)).toBeNull();
  });

  it('drops a reply for text that has since changed, and does not vouch for edited text', async () => {
    const first = deferred<never>();
    const { bridge } = await renderApp();
    bridge.app.GetUserInfo.mockReturnValueOnce(first.promise);
    await openDialog();
    await typeCookie('BDUSS=old');
    await advance(500);
    await typeCookie('BDUSS=new');
    await act(async () => first.resolve({ errno: 0, data: { userName: '旧用户' } } as never));
    expect(screen.queryByText('用户: 旧用户')).toBeNull();

    await advance(500);
    expect(screen.getByText('用户: user-of-BDUSS=new')).toBeTruthy();
    await typeCookie('BDUSS=newer');
    expect(dialogConfirm().disabled).toBe(true);
  });
});

describe('adding an account', () => {
  async function verifyInDialog(cookie: string) {
    await openDialog();
    await typeCookie(cookie);
    await advance(500);
  }

  it('adds, selects and stores the verified account, and loads its labels', async () => {
    vi.setSystemTime(new Date(1714523400123));
    const { bridge } = await renderApp();
    await verifyInDialog(' BDUSS=z ');
    const pressedAt = Date.now();
    fireEvent.click(dialogConfirm());
    await advance();

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(noticeTexts()).toContain('账户添加成功');
    expect(screen.getByRole('button', { name: 'user-of-BDUSS=z' })).toBeTruthy();
    expect(currentUser()).toBe('👤 user-of-BDUSS=z');
    expect(bridge.app.GetUserInfo).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledWith('audittask', 'BDUSS=z');
    const [saved] = storedBook();
    expect(saved.id).toBe(`acc_${pressedAt}`);
    expect(await markedProtector.reveal(saved.cookie)).toBe('BDUSS=z');
    expect(localStorage.getItem('selectedAccount')).toBe(`acc_${pressedAt}`);
  });

  it('a failed save says so instead of reporting success, and the account stays usable until closed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = await renderApp(undefined, fullBookStore());
    await verifyInDialog('BDUSS=z');
    fireEvent.click(dialogConfirm());
    await advance();

    expect(noticeTexts()).toEqual(['账户保存失败，本次可用，关闭后该账户将丢失']);
    expect(noticeDetails()).toEqual(['QuotaExceededError']);
    expect(screen.getByRole('button', { name: 'user-of-BDUSS=z' })).toBeTruthy();
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledWith('audittask', 'BDUSS=z');
    expect(localStorage.getItem('savedAccounts')).toBeNull();
  });

  it('a deletion that cannot be stored says the account will come back', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    storeBook([account('甲')]);
    await renderApp(undefined, fullBookStore());
    await openList();
    await deleteAccount(() => fireEvent.click(screen.getByTitle('删除账户')));
    expect(noticeTexts()).toEqual(['账户已删除', '账户删除未能保存，重启后该账户会再次出现']);
    expect(storedBook().map((a) => a.name)).toEqual(['甲']);
  });

  it('refuses a user name already in the book, also with a different cookie', async () => {
    storeBook([account('甲')]);
    await renderApp((b) =>
      b.app.GetUserInfo.mockResolvedValue({ errno: 0, errmsg: '', data: { userName: '甲', avatar: '' } } as never),
    );
    await verifyInDialog('BDUSS=other');
    fireEvent.click(dialogConfirm());
    await advance();
    expect(noticeTexts()).toEqual(['账户 "甲" 已存在']);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(storedBook().map((a) => a.name)).toEqual(['甲']);
  });

  // The confirm button is disabled in these states, so the checks behind it are driven directly.
  it.each([
    ['an empty cookie', '', undefined, '', 'Cookie不能为空'],
    ['no verified user yet', 'BDUSS=a', undefined, '', '请等待用户信息加载完成'],
    // No reply carries a user id: the name is what tells accounts apart.
    ['a user whose name is already in the book', 'BDUSS=a', { userName: '甲' }, '', '账户 "甲" 已存在'],
  ])('refuses %s', async (_case, cookie, data, storedUserId, notice) => {
    const { app } = installFakeBridge();
    if (data) app.GetUserInfo.mockResolvedValue({ errno: 0, errmsg: '', data } as never);
    const onAdd = vi.fn();
    const book = [{ ...account('甲'), userId: storedUserId }];
    // The page draws notices with <Notices />; the hook alone needs it beside it.
    const { result } = renderHook(() => useAddAccountDialog(book, onAdd), { wrapper: WithNotices });
    act(() => result.current.show());
    if (cookie) act(() => result.current.editCookie(cookie));
    if (data) await advance(500);
    act(() => result.current.confirm());
    expect(noticeTexts()).toEqual([notice]);
    expect(onAdd).not.toHaveBeenCalled();
    expect(result.current.open).toBe(true);
  });

  it.each([
    ['the ✕ button', () => fireEvent.click(screen.getByRole('button', { name: '关闭' }))],
    ['取消', () => fireEvent.click(screen.getByRole('button', { name: /取消/ }))],
    ['the backdrop', () => fireEvent.click(document.querySelector('.modal-backdrop')!)],
    ['Escape', () => fireEvent.keyDown(cookieBox(), { key: 'Escape' })],
  ])('cancelling with %s clears the dialog, and a pending check never fires', async (_case, cancel) => {
    const { bridge } = await renderApp();
    await openDialog();
    await typeCookie('BDUSS=a');
    cancel();
    await advance(1000);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.app.GetUserInfo).not.toHaveBeenCalled();
    await openDialog();
    expect(cookieBox().value).toBe('');
  });

  it('opens the help and tutorial addresses in the system browser', async () => {
    const { bridge } = await renderApp();
    await openDialog();
    fireEvent.click(screen.getByTitle('获取Cookie'));
    fireEvent.click(screen.getByTitle('查看视频教程'));
    expect(bridge.openExternal).toHaveBeenCalledTimes(2);
    expect(bridge.openExternal.mock.calls.every(([url]) => /^https:\/\//.test(url))).toBe(true);
  });

  it('never writes a cookie to the console', async () => {
    const lines: unknown[] = [];
    for (const level of ['log', 'error', 'warn', 'info', 'debug'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => lines.push(args));
    }
    storeBook([account('甲', 'BDUSS=secret-one')]);
    await renderApp((b) => {
      b.app.GetUserInfo.mockRejectedValue('failed');
      b.app.GetTaskLabels.mockRejectedValue('failed');
    });
    await verifyInDialog('BDUSS=secret-two');
    expect(lines.length).toBeGreaterThan(0);
    expect(JSON.stringify(lines)).not.toMatch(/secret/);
  });
});

describe('the secret store indicator', () => {
  it.each([
    ['missing', NO_SECRET_STORE_NOTICE],
    ['refused', SECRET_STORE_KEY_REFUSED_NOTICE],
  ] as const)(
    'while the secret store is %s, a mark in the account row says it again on a press',
    async (problem, text) => {
      // Told once before, at an earlier start: nothing is shown by itself.
      localStorage.setItem('secretStoreNoticeShown', problem);
      await renderApp();
      act(() => reportSecretStoreProblem(problem));
      expect(noticeTexts()).toEqual([]);
      fireEvent.click(screen.getByRole('button', { name: /Cookie 未受密钥环保护/ }));
      expect(noticeTexts()).toEqual([text]);
    },
  );

  it('is not there while the secret store keeps the cookies', async () => {
    await renderApp();
    act(() => reportSecretStoreInUse());
    expect(screen.queryByRole('button', { name: /密钥环/ })).toBeNull();
  });
});
