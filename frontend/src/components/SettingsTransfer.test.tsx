import { webcrypto } from 'node:crypto';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  account,
  advance,
  noticeDetails,
  noticeTexts,
  renderApp,
  storeBook,
  storedBook,
  useFakeClock,
} from '../../test/renderApp';
import { DAMAGED, NEWER, WRONG_PASSPHRASE, writeSettingsFile, type SettingsSnapshot } from '../lib/settingsFile';

const nodeCrypto = webcrypto as unknown as Crypto;
const box = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = (name: string) => screen.getByRole('button', { name });

const imported: SettingsSnapshot = {
  claim: {
    taskType: 'audittask',
    limitText: '30',
    intervalText: '2',
    intervalUnit: 'seconds',
    windowStart: '',
    windowEnd: '',
    includeKeywords: ['函数'],
    excludeKeywords: [],
  },
  choices: { step: '初中', subject: '语文', clueType: '试题' },
  accounts: [
    { name: '甲', cookie: 'cookie-甲-from-file' },
    { name: '丙', cookie: 'cookie-丙-from-file' },
  ],
};

/** The window's save dialog, answering as `answer` does; what it was handed is kept. */
function installSaveDialog(answer: (name: string) => Promise<string | null>) {
  const handed: { name: string; text: string }[] = [];
  const saveFileAs = vi.fn(async (name: string, text: string) => {
    handed.push({ name, text });
    return answer(name);
  });
  window.quorvane = { ...window.quorvane!, saveFileAs };
  return handed;
}

/** The text handed to the download, read back from the Blob. */
function captureDownloads() {
  const blobs: Blob[] = [];
  URL.createObjectURL = vi.fn((b: Blob) => {
    blobs.push(b);
    return 'blob:settings';
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
  return blobs;
}

async function chooseFile(text: string) {
  const input = screen.getByLabelText('选择设置文件') as HTMLInputElement;
  const file = new File([text], 'quorvane-settings.json', { type: 'application/json' });
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  fireEvent.change(input);
  // The file is read on real time (the fake clock does not touch setImmediate).
  for (let i = 0; i < 50 && !screen.queryByRole('button', { name: '读取' }); i++) {
    await act(() => new Promise<void>((resolve) => setImmediate(resolve)));
  }
  expect(screen.getByRole('button', { name: '读取' })).toBeTruthy();
}

function typePassphrase(text: string) {
  fireEvent.change(box('密码（可选）'), { target: { value: text } });
}

describe('settings export', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  it('without a passphrase writes the settings, the choices and the names, and no cookie', async () => {
    storeBook([account('甲'), account('乙')]);
    const downloads = captureDownloads();
    let handed: { name: string; text: string }[] = [];
    await renderApp(() => (handed = installSaveDialog(async (name) => name)), localStorage, nodeCrypto);
    fireEvent.change(box('认领上限：'), { target: { value: '42' } });
    fireEvent.change(screen.getByLabelText('学段'), { target: { value: '初中' } });
    fireEvent.click(button('导出设置'));
    fireEvent.click(button('导出'));
    await advance();

    expect(downloads).toEqual([]);
    expect(handed.map((h) => h.name)).toEqual(['quorvane-settings.json']);
    const text = handed[0].text;
    expect(text).not.toContain('cookie-');
    const file = JSON.parse(text);
    expect(file.claim.limitText).toBe('42');
    expect(file.choices).toEqual({ step: '初中', subject: '数学', clueType: '试题' });
    expect(file.accounts).toEqual([{ name: '甲' }, { name: '乙' }]);
    expect(file.sealedCookies).toBeUndefined();
    expect(noticeTexts()).toContain('设置已导出（不含Cookie）');
    expect(screen.queryByRole('button', { name: '导出' })).toBeNull();
  });
});

// A worker takes "设置已导出" for a backup they hold: it is said only once the
// shell has written the file, with the name it was written under.
describe('what the settings export tells the worker', () => {
  type Case = [
    string,
    { passphrase: string; dialog?: (name: string) => Promise<string | null> },
    { notices: string[]; details: string[]; exportStepStays: boolean; downloads: number },
  ];
  it.each<Case>([
    [
      'a file the shell wrote, without a passphrase',
      { passphrase: '', dialog: async (name) => name },
      {
        notices: ['设置已导出（不含Cookie）'],
        details: ['quorvane-settings.json'],
        exportStepStays: false,
        downloads: 0,
      },
    ],
    [
      'a file the shell wrote under the name the worker typed, cookies sealed',
      { passphrase: 'pw', dialog: async () => 'backup-0102.json' },
      {
        notices: ['设置已导出（Cookie已用密码加密）'],
        details: ['backup-0102.json'],
        exportStepStays: false,
        downloads: 0,
      },
    ],
    [
      'a cancelled dialog',
      { passphrase: 'pw', dialog: async () => null },
      { notices: [], details: [], exportStepStays: true, downloads: 0 },
    ],
    [
      'a write the shell could not do',
      {
        passphrase: '',
        dialog: () => Promise.reject('cannot write quorvane-settings.json: No space left on device'),
      },
      {
        notices: ['导出设置失败'],
        details: ['cannot write quorvane-settings.json: No space left on device'],
        exportStepStays: true,
        downloads: 0,
      },
    ],
    [
      'a browser without the save dialog: a download nothing confirms',
      { passphrase: '' },
      { notices: ['设置文件已交给浏览器下载，请在下载中确认'], details: [''], exportStepStays: false, downloads: 1 },
    ],
  ])(
    '%s',
    async (_case, { passphrase, dialog }, expected) => {
      useFakeClock();
      storeBook([account('甲')]);
      const downloads = captureDownloads();
      await renderApp(dialog && (() => installSaveDialog(dialog)), localStorage, nodeCrypto);
      vi.useRealTimers();
      fireEvent.click(button('导出设置'));
      typePassphrase(passphrase);
      fireEvent.click(button('导出'));

      // Settled: the step has closed, or its button is back for another try.
      await waitFor(
        () => {
          const exportButton = screen.queryByRole('button', { name: '导出' }) as HTMLButtonElement | null;
          expect(exportButton === null ? 'closed' : exportButton.disabled ? 'busy' : 'open').toBe(
            expected.exportStepStays ? 'open' : 'closed',
          );
        },
        { timeout: 10_000 },
      );
      expect(noticeTexts()).toEqual(expected.notices);
      expect(noticeDetails()).toEqual(expected.details);
      expect(downloads).toHaveLength(expected.downloads);
      if (expected.exportStepStays) expect(box('密码（可选）').value).toBe(passphrase);
    },
    20_000,
  );
});

describe('settings import', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  it('shows what will change, changes nothing until confirmed, then applies it', async () => {
    storeBook([account('甲')]);
    const { bridge } = await renderApp(undefined, localStorage, nodeCrypto);
    await chooseFile(await writeSettingsFile(imported, '', nodeCrypto));
    fireEvent.click(button('读取'));
    await advance();

    const changes = Array.from(screen.getByTestId('import-changes').children).map((li) => li.textContent);
    expect(changes).toEqual([
      '认领上限: 10 → 30',
      '认领间隔: 1秒 → 2秒',
      '包含关键词: (空) → 函数',
      '学段: 小学 → 初中',
      '学科: 数学 → 语文',
      '跳过账户（文件中无Cookie）: 丙',
    ]);
    expect(box('认领上限：').value).toBe('10');

    fireEvent.click(button('确认导入'));
    await advance();
    expect(box('认领上限：').value).toBe('30');
    expect(box('轮询间隔：').value).toBe('2');
    expect((screen.getByLabelText('学段') as HTMLSelectElement).value).toBe('初中');
    expect((screen.getByLabelText('学科') as HTMLSelectElement).value).toBe('语文');
    expect(screen.getByText('函数')).toBeTruthy();
    expect(storedBook().map((a) => a.name)).toEqual(['甲']);
    expect(noticeTexts()).toContain('设置已导入');
    // The next start claims what the file chose.
    expect(bridge.app.GetTaskLabels).toHaveBeenCalledTimes(1);
  });

  it('"取消" after the preview changes nothing', async () => {
    storeBook([account('甲')]);
    await renderApp(undefined, localStorage, nodeCrypto);
    await chooseFile(await writeSettingsFile(imported, '', nodeCrypto));
    fireEvent.click(button('读取'));
    await advance();
    fireEvent.click(button('取消'));
    await advance();
    expect(box('认领上限：').value).toBe('10');
    expect(screen.queryByTestId('import-changes')).toBeNull();
  });

  it.each<[string, (plain: string) => string, string]>([
    ['damaged JSON', (plain) => plain.slice(0, 40), DAMAGED],
    ['a newer format version', (plain) => plain.replace('"version": 1', '"version": 7'), NEWER],
  ])('%s: a clear message and nothing changed', async (_case, damage, message) => {
    storeBook([account('甲')]);
    await renderApp(undefined, localStorage, nodeCrypto);
    await chooseFile(damage(await writeSettingsFile(imported, '', nodeCrypto)));
    fireEvent.click(button('读取'));
    await advance();
    expect(noticeTexts()).toEqual([`导入设置失败: ${message}`]);
    expect(screen.queryByTestId('import-changes')).toBeNull();
    expect(box('认领上限：').value).toBe('10');
  });
});

// Key derivation runs on real time: these cases let the clock run.
describe('settings import with sealed cookies', () => {
  it.each([
    ['the right passphrase merges: same name takes the new cookie, a new name is added', 'pw', null],
    ['a wrong passphrase says so and changes nothing', 'not-pw', WRONG_PASSPHRASE],
  ])(
    '%s',
    async (_case, passphrase, message) => {
      useFakeClock();
      storeBook([account('甲'), account('乙')], 'acc_乙');
      await renderApp(undefined, localStorage, nodeCrypto);
      vi.useRealTimers();
      const before = storedBook();
      await chooseFile(await writeSettingsFile(imported, 'pw', nodeCrypto));
      typePassphrase(passphrase);
      fireEvent.click(button('读取'));

      if (message) {
        await waitFor(() => expect(noticeTexts()).toEqual([`导入设置失败: ${message}`]), { timeout: 10_000 });
        expect(screen.queryByTestId('import-changes')).toBeNull();
        expect(storedBook()).toEqual(before);
        expect(box('认领上限：').value).toBe('10');
        return;
      }
      await waitFor(() => expect(screen.getByTestId('import-changes')).toBeTruthy(), { timeout: 10_000 });
      expect(screen.getByTestId('import-changes').textContent).not.toContain('cookie-');
      fireEvent.click(button('确认导入'));
      await waitFor(() => expect(storedBook()).toHaveLength(3));
      fireEvent.click(screen.getByRole('button', { name: '乙' }));
      const names = within(screen.getByRole('listbox'))
        .getAllByRole('option')
        .map((o) => o.textContent);
      expect(names).toEqual(['甲', '乙', '丙']);
      expect(storedBook().map((a) => a.name)).toEqual(['甲', '乙', '丙']);
      // The book's own protector seals them; reading back through the page shows the file's cookies.
      expect(storedBook()[0].cookie).toBe(`qv-enc1:${btoa(encodeURIComponent('cookie-甲-from-file'))}`);
      expect(storedBook()[1]).toEqual(before[1]);
    },
    20_000,
  );
});
