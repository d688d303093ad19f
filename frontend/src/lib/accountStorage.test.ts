import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAccountStorage, type Account } from './accountStorage';
import { isProtected } from './cookieProtection';
import { memoryKeyStore, nodeProtector } from '../../test/keys';

const A: Account = { id: 'acc_1', name: '甲', cookie: 'BDUSS=aaa', userId: '' };
const B: Account = { id: 'acc_2', name: '乙', cookie: 'BDUSS=bbb', userId: '' };

function stored(): Record<string, unknown>[] {
  return JSON.parse(localStorage.getItem('savedAccounts')!);
}

describe('account storage', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['absent', null, 'acc_1', [], ''],
    ['empty', '', 'acc_1', [], ''],
    ['not JSON', '[{"id":"acc_1",', 'acc_1', [], ''],
    ['JSON but not a list', '{"id":"acc_1"}', 'acc_1', [], ''],
    ['a list with junk entries', JSON.stringify([null, 3, { name: 'x' }, A]), '', [A], 'acc_1'],
    ['a stored selection of an account', JSON.stringify([A, B]), 'acc_2', [A, B], 'acc_2'],
    ['a stored selection that names nobody', JSON.stringify([A, B]), 'acc_9', [A, B], 'acc_1'],
  ])('loads %s', async (_case, raw, selection, accounts, selectedId) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    if (raw !== null) localStorage.setItem('savedAccounts', raw);
    localStorage.setItem('selectedAccount', selection);
    const book = await createAccountStorage(nodeProtector()).load();
    expect(book).toEqual({ accounts, selectedId });
  });

  it('reports unreadable JSON on the console without quoting the text, which may hold a cookie', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('savedAccounts', '[{"cookie":"BDUSS=secret"');
    await createAccountStorage(nodeProtector()).load();
    expect(error).toHaveBeenCalledWith('加载保存的账户失败:', expect.any(String));
    expect(JSON.stringify(error.mock.calls)).not.toContain('secret');
  });

  it('stores cookies protected, members in order, and reads them back plain', async () => {
    const keys = memoryKeyStore();
    await createAccountStorage(nodeProtector(keys)).saveAccounts([A, B]);

    const records = stored();
    expect(records.map((r) => Object.keys(r))).toEqual([
      ['id', 'name', 'cookie', 'userId'],
      ['id', 'name', 'cookie', 'userId'],
    ]);
    expect(records.every((r) => isProtected(r.cookie as string))).toBe(true);
    expect(localStorage.getItem('savedAccounts')).not.toContain('BDUSS');

    const afterRestart = createAccountStorage(nodeProtector(keys));
    await expect(afterRestart.load()).resolves.toEqual({ accounts: [A, B], selectedId: 'acc_1' });
  });

  it('reads a plain stored cookie as it is and protects it on the next write', async () => {
    localStorage.setItem('savedAccounts', JSON.stringify([A]));
    const storage = createAccountStorage(nodeProtector());
    const { accounts } = await storage.load();
    expect(accounts[0].cookie).toBe('BDUSS=aaa');

    await storage.saveAccounts(accounts);
    expect(isProtected(stored()[0].cookie as string)).toBe(true);
  });

  it('writes an empty book as an empty list', async () => {
    await createAccountStorage(nodeProtector()).saveAccounts([]);
    expect(localStorage.getItem('savedAccounts')).toBe('[]');
  });

  it('lands the newest book last even when an older write is slower', async () => {
    let releaseFirst!: () => void;
    const gate = new Promise<void>((r) => (releaseFirst = r));
    const real = nodeProtector();
    let calls = 0;
    const slowFirst = {
      protect: async (plain: string) => {
        if (calls++ === 0) await gate;
        return real.protect(plain);
      },
      reveal: real.reveal,
    };
    const storage = createAccountStorage(slowFirst);
    const first = storage.saveAccounts([A]);
    const second = storage.saveAccounts([]);
    releaseFirst();
    await Promise.all([first, second]);
    expect(stored()).toEqual([]);
  });

  it('keeps a protected cookie it cannot open instead of overwriting it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await createAccountStorage(nodeProtector()).saveAccounts([A]);
    const sealed = stored()[0].cookie;

    // A new key store: the old key is gone, as after the web view's data was partly cleared.
    const storage = createAccountStorage(nodeProtector());
    const { accounts } = await storage.load();
    expect(accounts).toEqual([{ ...A, cookie: '' }]);

    await storage.saveAccounts([...accounts, B]);
    expect(stored()[0].cookie).toBe(sealed);
  });

  it('stores the selection as the account id', () => {
    createAccountStorage(nodeProtector()).saveSelected('acc_2');
    expect(localStorage.getItem('selectedAccount')).toBe('acc_2');
  });
});
