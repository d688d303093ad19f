import { webcrypto } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { PROTECTED_PREFIX, SECRET_STORE_PREFIX } from './cookieProtection';
import { clearNotices, currentNotices } from './notices';
import { currentSecretStoreStatus } from './secretStoreStatus';
import {
  NO_SECRET_STORE_NOTICE,
  SECRET_STORE_KEY_REFUSED_NOTICE,
  createPageCookieProtector,
} from './pageCookieProtector';
import { installFakeBridge } from '../../test/fakeBridge';
import { memoryKeyStore, nodeProtector, secretStoreKey } from '../../test/keys';

describe("the page's cookie protector", () => {
  it.each([
    ['offers no key (the dev server)', undefined, PROTECTED_PREFIX, 1],
    ['answers that no secret service is there', async () => null, PROTECTED_PREFIX, 1],
    ['rejects with its own text', async () => Promise.reject('the secret service failed'), PROTECTED_PREFIX, 1],
    ['hands over a key', secretStoreKey, SECRET_STORE_PREFIX, 0],
  ])(
    'when the shell %s: seals under the right key and shows the notice at most once',
    async (_case, cookieKey, prefix, notices) => {
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      const { app, openExternal } = installFakeBridge();
      const asked = cookieKey && vi.fn(cookieKey);
      window.quorvane = { App: app, openExternal, ...(asked ? { cookieKey: asked } : {}) };

      const protector = createPageCookieProtector(memoryKeyStore(), webcrypto as unknown as Crypto);
      const sealed = await Promise.all(['BDUSS=a', 'BDUSS=b', 'BDUSS=c'].map((c) => protector.protect(c)));
      await expect(protector.reveal(sealed[1])).resolves.toBe('BDUSS=b');

      expect(sealed.every((s) => s.startsWith(prefix))).toBe(true);
      expect(currentNotices().filter((n) => n.message === NO_SECRET_STORE_NOTICE)).toHaveLength(notices);
      if (asked) expect(asked).toHaveBeenCalledTimes(1);
    },
  );

  // The key the shell hands over against the book's cookies sealed under the secret store's key.
  it.each([
    ['an empty book', 'none', SECRET_STORE_PREFIX, 0],
    ['a book of cookies sealed under that key', 'this key', SECRET_STORE_PREFIX, 0],
    [
      'a book where one cookie of two opens with it (the other tampered with)',
      'this key, one tampered',
      SECRET_STORE_PREFIX,
      0,
    ],
    ['a book of cookies sealed under another key (the store holds a new one)', 'another key', PROTECTED_PREFIX, 1],
  ] as const)(
    'with %s: the key is used, or refused with a notice and nothing sealed under it',
    async (_case, book, prefix, refusals) => {
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      const handed = await secretStoreKey();
      if (book !== 'none') {
        const sealingKey = book === 'another key' ? await secretStoreKey() : handed;
        const earlier = nodeProtector(memoryKeyStore(), { secretStoreKey: async () => sealingKey });
        const cookies = [await earlier.protect('BDUSS=old1'), await earlier.protect('BDUSS=old2')];
        if (book === 'this key, one tampered')
          cookies[0] = cookies[0].slice(0, -4) + (cookies[0].endsWith('AAAA') ? 'BBBB' : 'AAAA');
        localStorage.setItem(
          'savedAccounts',
          JSON.stringify(cookies.map((cookie, i) => ({ id: `acc_${i}`, name: `${i}`, cookie, userId: '' }))),
        );
      }
      const { app, openExternal } = installFakeBridge();
      window.quorvane = { App: app, openExternal, cookieKey: async () => handed };

      const protector = createPageCookieProtector(memoryKeyStore(), webcrypto as unknown as Crypto);
      const sealed = await protector.protect('BDUSS=new');
      expect(sealed.startsWith(prefix)).toBe(true);
      await expect(protector.reveal(sealed)).resolves.toBe('BDUSS=new');
      expect(await protector.keyHome()).toBe(refusals ? 'web-view' : 'secret-store');
      expect(currentNotices().map((n) => n.message)).toEqual(refusals ? [SECRET_STORE_KEY_REFUSED_NOTICE] : []);
    },
  );

  // Each protector stands for one start of the window; the local storage outlives them.
  it.each([
    ['no secret store at both starts', ['missing', 'missing'], [1, 0]],
    ['no secret store, then one, then none again', ['missing', 'in-use', 'missing'], [1, 0, 1]],
  ] as const)('with %s: the notice is said once per condition, the indicator stays', async (_case, starts, notices) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const [i, start] of starts.entries()) {
      clearNotices();
      const { app, openExternal } = installFakeBridge();
      window.quorvane = { App: app, openExternal, ...(start === 'in-use' ? { cookieKey: secretStoreKey } : {}) };
      const protector = createPageCookieProtector(memoryKeyStore(), webcrypto as unknown as Crypto);
      await protector.protect('BDUSS=a');
      expect(currentNotices().filter((n) => n.message === NO_SECRET_STORE_NOTICE)).toHaveLength(notices[i]);
      expect(currentSecretStoreStatus()).toBe(start);
    }
  });
});
