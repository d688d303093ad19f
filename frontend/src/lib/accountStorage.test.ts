import { afterEach, describe, expect, it, vi } from 'vitest';
import { SET_ASIDE_BOOK_PREFIX, createAccountStorage, type Account } from './accountStorage';
import { PROTECTED_PREFIX, SECRET_STORE_PREFIX, isProtected, type ProtectorOptions } from './cookieProtection';
import { memoryKeyStore, nodeProtector, secretStoreKey } from '../../test/keys';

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

  describe('a book that cannot be read', () => {
    const asideKeys = () => Object.keys(localStorage).filter((k) => k.startsWith(SET_ASIDE_BOOK_PREFIX));

    it.each([
      ['with a trailing comma', JSON.stringify([A, B]).replace(/\]$/, ',]'), true],
      ['an object instead of a list (a newer format)', JSON.stringify({ version: 2, accounts: [A] }), true],
      ['garbage', 'qv-enc2:\u0000{{not a book', true],
      ['a valid list', JSON.stringify([A, B]), false],
    ])(
      '%s: set aside under a key of its own, never deleted, and the worker told which',
      async (_case, raw, unreadable) => {
        vi.spyOn(console, 'error').mockImplementation(() => {});
        localStorage.setItem('savedAccounts', raw);
        const told = vi.fn();
        const storage = createAccountStorage(nodeProtector(), localStorage, told);
        const { accounts } = await storage.load();
        await storage.removeAccount('acc_9'); // runs after the change the load queued

        expect(accounts).toEqual(unreadable ? [] : [A, B]);
        const aside = asideKeys();
        expect(aside).toHaveLength(unreadable ? 1 : 0);
        expect(told.mock.calls).toEqual(aside.map((k) => [k]));
        if (!unreadable) return;
        expect(aside[0]).toMatch(/^savedAccounts\.unreadable\.\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
        expect(localStorage.getItem(aside[0])).toBe(raw);
        expect(localStorage.getItem('savedAccounts')).toBe('[]');

        // The next start reads the empty book; the text set aside stays as it was.
        await createAccountStorage(nodeProtector(), localStorage, told).addAccount(A);
        expect(asideKeys()).toEqual(aside);
        expect(localStorage.getItem(aside[0])).toBe(raw);
        expect(told).toHaveBeenCalledTimes(1);
      },
    );

    it('a second unreadable book is set aside beside the first, not over it', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.useFakeTimers({ now: new Date('2027-01-02T10:00:00.000Z'), toFake: ['Date'] });
      try {
        for (const raw of ['[1,]', '{"v":3}']) {
          localStorage.setItem('savedAccounts', raw);
          const storage = createAccountStorage(nodeProtector(), localStorage, () => {});
          await storage.load();
          await storage.removeAccount('acc_9');
        }
      } finally {
        vi.useRealTimers();
      }
      const key = `${SET_ASIDE_BOOK_PREFIX}2027-01-02T10:00:00.000Z`;
      expect(asideKeys().sort()).toEqual([key, `${key}.2`]);
      expect([localStorage.getItem(key), localStorage.getItem(`${key}.2`)]).toEqual(['[1,]', '{"v":3}']);
    });

    it('is not written over when it cannot be set aside (no room for its copy): changes fail instead', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const raw = '[{"id":"acc_1","cookie":"qv-enc1:AAAA"},]';
      localStorage.setItem('savedAccounts', raw);
      // Room for an empty book, none for the copy.
      const full = Object.create(localStorage) as Storage;
      full.getItem = (k) => localStorage.getItem(k);
      full.setItem = (k, v) => {
        if (k.startsWith(SET_ASIDE_BOOK_PREFIX)) throw new DOMException('quota', 'QuotaExceededError');
        localStorage.setItem(k, v);
      };
      const told = vi.fn();
      const storage = createAccountStorage(nodeProtector(), full, told);
      await expect(storage.load()).resolves.toEqual({ accounts: [], selectedId: '' });
      await expect(storage.addAccount(A)).rejects.toBeInstanceOf(DOMException);
      expect(localStorage.getItem('savedAccounts')).toBe(raw);
      expect(told).not.toHaveBeenCalled();
    });

    it('keeps the web view key while a book set aside holds a cookie sealed under it', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const keys = memoryKeyStore();
      await createAccountStorage(nodeProtector(keys)).addAccount(A);
      // A stray comma breaks the book that holds the only copy of A's sealed cookie.
      localStorage.setItem('savedAccounts', localStorage.getItem('savedAccounts')!.replace(/\]$/, ',]'));
      const shellKey = await secretStoreKey();
      const options: ProtectorOptions = { secretStoreKey: async () => shellKey };
      for (let start = 0; start < 2; start++) {
        const storage = createAccountStorage(nodeProtector(keys, options), localStorage, () => {});
        await storage.load();
        await storage.settled();
        await storage.removeAccount('acc_9');
      }
      expect(keys.saved()).toBeDefined();
    });
  });

  it('stores cookies protected, members in order, and reads them back plain', async () => {
    const keys = memoryKeyStore();
    const storage = createAccountStorage(nodeProtector(keys));
    await storage.addAccount(A);
    await storage.addAccount(B);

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

  it('reads a plain stored cookie as it is and seals it in the store right after', async () => {
    localStorage.setItem('savedAccounts', JSON.stringify([A]));
    const keys = memoryKeyStore();
    const storage = createAccountStorage(nodeProtector(keys));
    const { accounts } = await storage.load();
    expect(accounts[0].cookie).toBe('BDUSS=aaa');

    await storage.removeAccount('none');
    expect(isProtected(stored()[0].cookie as string)).toBe(true);
    await expect(createAccountStorage(nodeProtector(keys)).load()).resolves.toEqual({
      accounts: [A],
      selectedId: 'acc_1',
    });
  });

  it('removing the last account writes an empty book as an empty list', async () => {
    const storage = createAccountStorage(nodeProtector());
    await storage.addAccount(A);
    await storage.removeAccount(A.id);
    expect(localStorage.getItem('savedAccounts')).toBe('[]');
  });

  it('applies a removal after the addition it follows even when sealing the cookie is slow', async () => {
    let releaseFirst!: () => void;
    const gate = new Promise<void>((r) => (releaseFirst = r));
    const real = nodeProtector();
    const slow = {
      ...real,
      protect: async (plain: string) => {
        await gate;
        return real.protect(plain);
      },
      reveal: real.reveal,
    };
    const storage = createAccountStorage(slow);
    const added = storage.addAccount(A);
    const removed = storage.removeAccount(A.id);
    releaseFirst();
    await Promise.all([added, removed]);
    expect(stored()).toEqual([]);
  });

  it('keeps a protected cookie it cannot open instead of overwriting it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await createAccountStorage(nodeProtector()).addAccount(A);
    const sealed = stored()[0].cookie;

    // A new key store: the old key is gone, as after the web view's data was partly cleared.
    const storage = createAccountStorage(nodeProtector());
    const { accounts } = await storage.load();
    expect(accounts).toEqual([{ ...A, cookie: '' }]);

    await storage.addAccount(B);
    expect(stored()[0].cookie).toBe(sealed);
  });

  describe('two pages on one store', () => {
    it('keeps what each page added and drops only what each removed', async () => {
      const keys = memoryKeyStore();
      const C: Account = { id: 'acc_3', name: '丙', cookie: 'BDUSS=ccc', userId: '' };
      await createAccountStorage(nodeProtector(keys)).addAccount(A);
      // Both pages load the same book, then each changes it from its own copy.
      const first = createAccountStorage(nodeProtector(keys));
      const second = createAccountStorage(nodeProtector(keys));
      await first.load();
      await second.load();
      await first.addAccount(B);
      await second.addAccount(C);
      expect(stored().map((r) => r.id)).toEqual(['acc_1', 'acc_2', 'acc_3']);
      await second.removeAccount(A.id);
      expect(stored().map((r) => r.id)).toEqual(['acc_2', 'acc_3']);

      const afterRestart = await createAccountStorage(nodeProtector(keys)).load();
      expect(afterRestart.accounts).toEqual([B, C]);
    });

    it('lets neither page undo the other while both seal cookies at once', async () => {
      const keys = memoryKeyStore();
      const first = createAccountStorage(nodeProtector(keys));
      const second = createAccountStorage(nodeProtector(keys));
      await Promise.all([first.addAccount(A), second.addAccount(B)]);
      expect(
        stored()
          .map((r) => r.id)
          .sort(),
      ).toEqual(['acc_1', 'acc_2']);
    });
  });

  it.each<[string, () => { protector: ReturnType<typeof nodeProtector>; store: Storage }, boolean]>([
    [
      'a full store',
      () => {
        const full = Object.create(localStorage) as Storage;
        full.getItem = (k) => localStorage.getItem(k);
        full.setItem = () => {
          throw new DOMException('quota', 'QuotaExceededError');
        };
        return { protector: nodeProtector(), store: full };
      },
      false,
    ],
    [
      'a key store that fails',
      () => ({
        protector: nodeProtector({
          load: async () => undefined,
          add: async () => {
            throw new DOMException('blocked', 'UnknownError');
          },
        } as never),
        store: localStorage,
      }),
      true,
    ],
  ])(
    'rejects an addition that cannot be stored (%s), and a later change still runs',
    async (_case, make, laterWrites) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { protector, store } = make();
      const storage = createAccountStorage(protector, store);
      await expect(storage.addAccount(A)).rejects.toBeInstanceOf(DOMException);
      expect(localStorage.getItem('savedAccounts')).toBeNull();
      const later = storage.removeAccount('acc_9');
      if (laterWrites) {
        await later;
        expect(stored()).toEqual([]);
      } else {
        await expect(later).rejects.toBeInstanceOf(DOMException);
      }
    },
  );

  it('stores the selection as the account id', () => {
    createAccountStorage(nodeProtector()).saveSelected('acc_2');
    expect(localStorage.getItem('selectedAccount')).toBe('acc_2');
  });

  describe('moving the book to the secret store key', () => {
    type Book = 'sealed under the web view key' | 'plain' | 'empty' | 'with a tampered cookie' | 'unreadable';
    type SecretStore = 'answers' | 'has no service' | 'fails';

    async function writeBook(book: Book, keys: ReturnType<typeof memoryKeyStore>) {
      if (book === 'empty') return;
      if (book === 'plain') {
        localStorage.setItem('savedAccounts', JSON.stringify([A, B]));
        return;
      }
      if (book === 'unreadable') {
        localStorage.setItem('savedAccounts', '[{"id":"acc_1",');
        await keys.add(
          (await (
            await import('node:crypto')
          ).webcrypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt'])) as CryptoKey,
        );
        return;
      }
      const old = createAccountStorage(nodeProtector(keys));
      await old.addAccount(A);
      await old.addAccount(B);
      if (book === 'with a tampered cookie') {
        const records = stored();
        const sealed = records[1].cookie as string;
        records[1].cookie = sealed.slice(0, -4) + (sealed.endsWith('AAAA') ? 'BBBB' : 'AAAA');
        localStorage.setItem('savedAccounts', JSON.stringify(records));
      }
    }

    interface Case {
      book: Book;
      secretStore: SecretStore;
      accounts: Account[];
      prefixes: string[];
      webViewKey: 'kept' | 'deleted' | 'never made';
      notices: number;
    }
    const E1 = PROTECTED_PREFIX;
    const E2 = SECRET_STORE_PREFIX;
    it.each<Case>([
      {
        book: 'sealed under the web view key',
        secretStore: 'answers',
        accounts: [A, B],
        prefixes: [E2, E2],
        webViewKey: 'deleted',
        notices: 0,
      },
      {
        book: 'sealed under the web view key',
        secretStore: 'has no service',
        accounts: [A, B],
        prefixes: [E1, E1],
        webViewKey: 'kept',
        notices: 1,
      },
      {
        book: 'sealed under the web view key',
        secretStore: 'fails',
        accounts: [A, B],
        prefixes: [E1, E1],
        webViewKey: 'kept',
        notices: 1,
      },
      {
        book: 'plain',
        secretStore: 'answers',
        accounts: [A, B],
        prefixes: [E2, E2],
        webViewKey: 'never made',
        notices: 0,
      },
      { book: 'empty', secretStore: 'answers', accounts: [], prefixes: [], webViewKey: 'never made', notices: 0 },
      {
        book: 'with a tampered cookie',
        secretStore: 'answers',
        accounts: [A, { ...B, cookie: '' }],
        prefixes: [E2, E1],
        webViewKey: 'kept',
        notices: 0,
      },
      { book: 'unreadable', secretStore: 'answers', accounts: [], prefixes: [], webViewKey: 'kept', notices: 0 },
    ])(
      'a book $book, the secret store $secretStore: accounts kept, sealed anew, web view key $webViewKey, $notices notice(s); a restart reads it alike',
      async ({ book, secretStore, accounts, prefixes, webViewKey, notices }) => {
        vi.spyOn(console, 'error').mockImplementation(() => {});
        const keys = memoryKeyStore();
        await writeBook(book, keys);
        const oldKey = keys.saved();
        const shellKey = await secretStoreKey();
        const onNoSecretStore = vi.fn();
        const asked = vi.fn(async () => {
          if (secretStore === 'fails') throw 'the secret service failed';
          return secretStore === 'answers' ? shellKey : null;
        });
        const options: ProtectorOptions = { secretStoreKey: asked, onNoSecretStore };

        const storage = createAccountStorage(nodeProtector(keys, options));
        await expect(storage.load()).resolves.toEqual({ accounts, selectedId: accounts[0]?.id ?? '' });
        await storage.settled();
        const records: Record<string, unknown>[] = book === 'unreadable' ? [] : (stored() ?? []);
        expect(records.map((r) => (r.cookie as string).slice(0, SECRET_STORE_PREFIX.length))).toEqual(prefixes);
        expect(JSON.stringify(records)).not.toContain('BDUSS');
        expect(keys.saved()).toBe({ kept: oldKey, deleted: undefined, 'never made': undefined }[webViewKey]);
        if (webViewKey === 'kept') expect(oldKey).toBeDefined();

        // Later changes neither ask again nor tell again.
        await storage.addAccount({ ...A, id: 'acc_3' });
        expect(asked).toHaveBeenCalledTimes(1);
        expect(onNoSecretStore).toHaveBeenCalledTimes(notices);
        await storage.removeAccount('acc_3');

        const afterRestart = createAccountStorage(nodeProtector(keys, options));
        await expect(afterRestart.load()).resolves.toEqual({ accounts, selectedId: accounts[0]?.id ?? '' });
      },
    );

    it('opens a book sealed under the secret store key while the secret store is away once it is back', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const keys = memoryKeyStore();
      const shellKey = await secretStoreKey();
      await createAccountStorage(nodeProtector(keys, { secretStoreKey: async () => shellKey })).addAccount(A);

      // Away: the account is listed without its cookie, the sealed value untouched,
      // and an account added meanwhile is sealed under a web view key.
      const away = createAccountStorage(nodeProtector(keys, { secretStoreKey: async () => null }));
      await expect(away.load()).resolves.toEqual({ accounts: [{ ...A, cookie: '' }], selectedId: 'acc_1' });
      await away.addAccount(B);
      expect(stored().map((r) => (r.cookie as string).slice(0, 8))).toEqual([SECRET_STORE_PREFIX, PROTECTED_PREFIX]);

      const back = createAccountStorage(nodeProtector(keys, { secretStoreKey: async () => shellKey }));
      await expect(back.load()).resolves.toEqual({ accounts: [A, B], selectedId: 'acc_1' });
      await back.settled();
      expect(stored().map((r) => (r.cookie as string).slice(0, 8))).toEqual([SECRET_STORE_PREFIX, SECRET_STORE_PREFIX]);
      expect(keys.saved()).toBeUndefined();
    });
  });
});
