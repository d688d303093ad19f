import { describe, expect, it, vi } from 'vitest';
import * as bridge from './bridge';
import { installFakeBridge } from '../../test/fakeBridge';

describe('bridge wrappers', () => {
  it.each([
    ['GetUserInfo', () => bridge.GetUserInfo('c=1'), ['c=1']],
    ['GetTaskLabels', () => bridge.GetTaskLabels('producetask', 'c=1'), ['producetask', 'c=1']],
    ['StartAccountTask', () => bridge.StartAccountTask({ Cookie: 'c' } as never), [{ Cookie: 'c' }]],
    ['GetAllTasksStatus', () => bridge.GetAllTasksStatus(), []],
    ['GetAllTasksHealth', () => bridge.GetAllTasksHealth(), []],
    ['StopTask', () => bridge.StopTask('task_a_1'), ['task_a_1']],
    ['StopAllTasks', () => bridge.StopAllTasks(), []],
    ['GetClaimHistoryFile', () => bridge.GetClaimHistoryFile(), []],
  ] as const)('%s calls the operation of that name with the arguments in order', async (name, invoke, args) => {
    const { app } = installFakeBridge();
    const reply = { marker: name };
    app[name].mockResolvedValueOnce(reply as never);
    await expect(invoke()).resolves.toBe(reply);
    expect(app[name]).toHaveBeenCalledWith(...args);
  });

  it('passes a backend failure through as the plain text it was rejected with', async () => {
    const { app } = installFakeBridge();
    app.GetTaskLabels.mockRejectedValueOnce('HTTP error! status: 500, URL: x');
    await expect(bridge.GetTaskLabels('audittask', 'c')).rejects.toBe('HTTP error! status: 500, URL: x');
  });

  it.each([
    ['the bridge is missing', () => undefined],
    ['the operation is missing', () => ({ App: {}, openExternal: () => {} })],
  ])('rejects with an Error when %s', async (_case, make) => {
    window.quorvane = make() as never;
    const failure = await bridge.GetAllTasksStatus().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(bridge.failureText(failure)).not.toBe('网络连接失败');
  });

  it.each([
    [new Error('后端桥接不可用'), '后端桥接不可用'],
    ['HTTP error! status: 502, URL: x', '网络连接失败'],
    [undefined, '网络连接失败'],
    [{ message: 'looks like an error' }, '网络连接失败'],
  ])('failure text of %o is %s', (reason, text) => {
    expect(bridge.failureText(reason)).toBe(text);
  });

  it.each<[string, unknown, string[], string]>([
    ['a plain reason as it is', 'HTTP error! status: 502, URL: x', [], 'HTTP error! status: 502, URL: x'],
    ['no reason for a fault of the page itself', new Error('后端桥接不可用'), [], ''],
    ['no reason for a value that is not text', { message: 'x' }, [], ''],
    [
      'a whole cookie blanked out',
      'bad header: BDUSS=abcdefgh; STOKEN=zyxwvuts',
      ['BDUSS=abcdefgh; STOKEN=zyxwvuts'],
      'bad header: ***',
    ],
    [
      'each cookie value blanked out where it appears alone',
      'token zyxwvuts refused',
      ['BDUSS=abcdefgh; STOKEN=zyxwvuts'],
      'token *** refused',
    ],
    ['short values left alone, the whole cookie still blanked', 'n at BDUSS=n1', ['BDUSS=n1'], 'n at ***'],
    ['a long reason cut', 'x'.repeat(400), [], `${'x'.repeat(300)}…`],
  ])('failure reason: %s', (_case, reason, cookies, expected) => {
    expect(bridge.failureReason(reason, cookies)).toBe(expected);
  });

  it('opens an address through the shell and swallows its failure', async () => {
    const { openExternal } = installFakeBridge();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    openExternal.mockRejectedValueOnce('no handler');
    bridge.openInBrowser('https://example.org/help');
    expect(openExternal).toHaveBeenCalledWith('https://example.org/help');
    await Promise.resolve();
    expect(warn).toHaveBeenCalled();

    delete window.quorvane;
    expect(() => bridge.openInBrowser('https://example.org/help')).not.toThrow();
  });
});
