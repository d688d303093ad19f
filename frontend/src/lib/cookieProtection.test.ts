import { webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { PROTECTED_PREFIX, createCookieProtector, isProtected } from './cookieProtection';
import { memoryKeyStore, nodeProtector } from '../../test/keys';

const COOKIE = 'BDUSS=abc123; STOKEN=xyz; 中文=值';

describe('cookie protection at rest', () => {
  it('round-trips a cookie and leaves no trace of it in the protected form', async () => {
    const protector = nodeProtector();
    const sealed = await protector.protect(COOKIE);
    expect(isProtected(sealed)).toBe(true);
    expect(sealed).not.toContain('abc123');
    expect(sealed).not.toContain('BDUSS');
    await expect(protector.reveal(sealed)).resolves.toBe(COOKIE);
  });

  it('uses a fresh nonce each time', async () => {
    const protector = nodeProtector();
    expect(await protector.protect(COOKIE)).not.toBe(await protector.protect(COOKIE));
  });

  it('returns a stored plain cookie unchanged', async () => {
    await expect(nodeProtector().reveal(COOKIE)).resolves.toBe(COOKIE);
  });

  it('creates one non-extractable key, keeps it in the store and reuses it after a restart', async () => {
    const store = memoryKeyStore();
    const sealed = await nodeProtector(store).protect(COOKIE);
    const key = store.saved()!;
    expect(key.extractable).toBe(false);

    const afterRestart = nodeProtector(store);
    await expect(afterRestart.reveal(sealed)).resolves.toBe(COOKIE);
    await afterRestart.protect('other');
    expect(store.saved()).toBe(key);
  });

  it('two protectors racing on an empty store end up with one key, the first stored', async () => {
    const store = memoryKeyStore();
    // Both look before either stores: each finds the store empty and makes a key.
    let looked = 0;
    let bothLooked!: () => void;
    const gate = new Promise<void>((r) => (bothLooked = r));
    const racing = {
      load: async () => {
        const key = await store.load();
        if (++looked === 2) bothLooked();
        if (looked <= 2) await gate;
        return key;
      },
      add: store.add,
      remove: store.remove,
    };
    const first = nodeProtector(racing);
    const second = nodeProtector(racing);
    const [sealedByFirst, sealedBySecond] = await Promise.all([first.protect(COOKIE), second.protect('other')]);

    // Whichever lost, a book sealed by either opens with the one key kept.
    const afterRestart = nodeProtector(store);
    await expect(afterRestart.reveal(sealedByFirst)).resolves.toBe(COOKIE);
    await expect(afterRestart.reveal(sealedBySecond)).resolves.toBe('other');
  });

  it('fails rather than make a key when the store refuses one and holds none', async () => {
    const broken = { load: async () => undefined, add: async () => false, remove: async () => {} };
    await expect(nodeProtector(broken).protect(COOKIE)).rejects.toThrow('refused a key');
  });

  it.each([
    ['tampered', (s: string) => s.slice(0, -4) + (s.endsWith('AAAA') ? 'BBBB' : 'AAAA')],
    ['truncated', () => `${PROTECTED_PREFIX}AAAA`],
  ])('refuses a %s protected value', async (_case, spoil) => {
    const protector = nodeProtector();
    const sealed = await protector.protect(COOKIE);
    await expect(protector.reveal(spoil(sealed))).rejects.toBeDefined();
  });

  it('cannot open a value sealed under another key', async () => {
    const sealed = await nodeProtector().protect(COOKIE);
    await expect(nodeProtector().reveal(sealed)).rejects.toBeDefined();
  });

  it('retries the key store after a failure instead of failing for good', async () => {
    let failures = 1;
    const store = memoryKeyStore();
    const flaky = {
      load: async () => {
        if (failures-- > 0) throw new Error('store unavailable');
        return store.load();
      },
      add: store.add,
      remove: store.remove,
    };
    const protector = createCookieProtector(flaky, webcrypto as unknown as Crypto);
    await expect(protector.protect(COOKIE)).rejects.toThrow('store unavailable');
    await expect(protector.reveal(await protector.protect(COOKIE))).resolves.toBe(COOKIE);
  });
});
