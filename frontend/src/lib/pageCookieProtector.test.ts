import { webcrypto } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { PROTECTED_PREFIX, SECRET_STORE_PREFIX } from './cookieProtection';
import { currentNotices } from './notices';
import { NO_SECRET_STORE_NOTICE, createPageCookieProtector } from './pageCookieProtector';
import { installFakeBridge } from '../../test/fakeBridge';
import { memoryKeyStore, secretStoreKey } from '../../test/keys';

describe("the page's cookie protector", () => {
  it.each([
    ['offers no key (the dev server)', undefined, PROTECTED_PREFIX, 1],
    ['answers that no secret service is there', async () => null, PROTECTED_PREFIX, 1],
    ['rejects with its own text', async () => Promise.reject('the secret service failed'), PROTECTED_PREFIX, 1],
    ['hands over a key', secretStoreKey, SECRET_STORE_PREFIX, 0],
  ])('when the shell %s: seals under the right key and shows the notice at most once', async (_case, cookieKey, prefix, notices) => {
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
  });
});
