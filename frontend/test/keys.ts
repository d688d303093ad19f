import { webcrypto } from 'node:crypto';
import { createCookieProtector, type CookieProtector, type KeyStore } from '../src/lib/cookieProtection';

/** jsdom has no IndexedDB; the key lives in memory for the life of the store, added as IndexedDB's `add` does. */
export function memoryKeyStore(): KeyStore & { saved: () => CryptoKey | undefined } {
  let key: CryptoKey | undefined;
  return {
    load: async () => key,
    add: async (k) => {
      if (key) return false;
      key = k;
      return true;
    },
    saved: () => key,
  };
}

export function nodeProtector(store: KeyStore = memoryKeyStore()): CookieProtector {
  return createCookieProtector(store, webcrypto as unknown as Crypto);
}
