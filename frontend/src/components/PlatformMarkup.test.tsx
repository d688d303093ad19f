// Every text the page shows from a platform or backend reply, carrying markup:
// each must appear literally, create no element and run no script.
import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../../test/fakeBridge';
import { account, advance, noticeTexts, renderApp, storeBook, useFakeClock } from '../../test/renderApp';
import type { LabelGroup, TaskInfo } from '../lib/types';

declare global {
  interface Window {
    __injected?: number;
  }
}

// A different payload per place, so a text shown in the wrong place is caught too.
const hostile = (where: string) =>
  `<img src=x onerror="window.__injected=1">${where}<b>粗</b> &amp; <script>window.__injected=2</script>` +
  `<a href="javascript:window.__injected=3">链接</a>"'`;

const USER = hostile('用户');
const LABEL = hostile('标签');
const ACCOUNT = hostile('账户');
const LAST_ERROR = hostile('错误');
const MESSAGE = hostile('消息');
const ERRMSG = hostile('维护');
const AVATAR = 'https://a.example/x.png" onerror="window.__injected=4" data-x="';

// No element that a platform text could have made: the page itself draws none of these.
function injectedElements() {
  return document.body.querySelectorAll('script, b, a[href^="javascript"], img[src="x"], [onerror]');
}

function labels(): LabelGroup[] {
  return [
    {
      id: 'step',
      name: LABEL,
      type: 'radio',
      list: [
        { id: 1, name: LABEL },
        { id: 2, name: '初中' },
      ],
    },
    { id: 'subject', name: '学科', type: 'radio', list: [{ id: 11, name: LABEL }] },
    { id: 'clueType', name: '类型', type: 'radio', list: [{ id: 21, name: LABEL }] },
  ];
}

function hostileBackend(b: FakeBridge) {
  b.app.GetUserInfo.mockResolvedValue({
    errno: 0,
    errmsg: '',
    data: { userName: USER, avatar: AVATAR, roleLinks: [], roleNames: [] },
  });
  b.app.GetTaskLabels.mockResolvedValue({ errno: 0, errmsg: '', data: { filter: labels() } } as never);
  b.app.StartAccountTask.mockResolvedValue({ success: true, message: MESSAGE, taskId: 'task_x_1' });
  const card: TaskInfo = {
    id: 'task_x_1',
    accountName: ACCOUNT,
    status: { IsActive: true, SuccessfulClaims: 1, LastError: LAST_ERROR },
  };
  b.app.GetAllTasksStatus.mockResolvedValue({ success: true, message: '任务列表获取成功', tasks: [card] });
  b.app.StopTask.mockResolvedValue({ success: false, message: MESSAGE, taskId: '' });
}

beforeEach(() => {
  useFakeClock();
  delete window.__injected;
});
afterEach(() => {
  expect(window.__injected).toBeUndefined();
  vi.useRealTimers();
});

describe('platform texts with markup', () => {
  it('shows the account name, user name, label names, card and notices literally', async () => {
    storeBook([account(ACCOUNT)]);
    await renderApp(hostileBackend);

    // Account picker and the current-user line.
    expect(screen.getByRole('button', { name: ACCOUNT })).toBeTruthy();
    expect(screen.getByTestId('current-user').textContent).toBe(`👤 ${USER}`);
    // Label selects: option text and value are the name as sent.
    const options = [...document.querySelectorAll<HTMLOptionElement>('#label-step option')];
    expect(options.map((o) => o.textContent)).toEqual([LABEL, '初中']);
    expect(options[0].value).toBe(LABEL);
    expect((document.querySelector('#label-subject') as HTMLSelectElement).value).toBe(LABEL);

    // A start whose reply message carries markup, then the task card.
    fireEvent.click(screen.getByRole('button', { name: /启动自动认领/ }));
    await advance();
    expect(noticeTexts()).toContain(`任务启动成功: ${MESSAGE}`);
    await advance(2000);
    const card = screen.getByTestId('task-card');
    expect(card.querySelector('.card-title')?.textContent).toBe(ACCOUNT);
    expect(card.textContent).toContain(`最后错误: ${LAST_ERROR}`);

    // A refused stop, whose message is shown in a notice.
    fireEvent.click(within(card).getByRole('button', { name: '停止' }));
    await advance();
    expect(noticeTexts().some((t) => t.includes(MESSAGE))).toBe(true);

    expect(injectedElements()).toHaveLength(0);
  });

  it('shows a label failure message literally', async () => {
    storeBook([account('甲')]);
    await renderApp((b) => {
      b.app.GetTaskLabels.mockResolvedValue({ errno: 3, errmsg: ERRMSG, data: null } as never);
    });
    expect(noticeTexts()).toContain(`获取标签信息失败: ${ERRMSG}`);
    expect(injectedElements()).toHaveLength(0);
  });

  it('shows the message of a failed call literally', async () => {
    storeBook([account('甲')]);
    await renderApp((b) => {
      b.app.GetTaskLabels.mockRejectedValue(new Error(MESSAGE));
    });
    expect(noticeTexts()).toContain(`获取标签信息失败: ${MESSAGE}`);
    expect(injectedElements()).toHaveLength(0);
  });

  it('shows the verified user literally and keeps the avatar address one attribute', async () => {
    await renderApp(hostileBackend);
    fireEvent.click(screen.getByRole('button', { name: '+ 添加账户' }));
    fireEvent.change(screen.getByPlaceholderText('请粘贴你的百度教育Cookie...✨'), {
      target: { value: 'BDUSS=SECRET-COOKIE-markup' },
    });
    await advance(500);
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain(`用户: ${USER}`);
    const avatars = dialog.querySelectorAll('img');
    expect(avatars).toHaveLength(1);
    expect(avatars[0].getAttribute('src')).toBe(AVATAR);
    expect(avatars[0].getAttributeNames().sort()).toEqual(['alt', 'class', 'src']);
    expect(injectedElements()).toHaveLength(0);
  });
});
