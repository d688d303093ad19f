import { webcrypto } from 'node:crypto';
import {
  createCookieProtector,
  type CookieProtector,
  type KeyStore,
  type ProtectorOptions,
} from '../src/lib/cookieProtection';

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
    remove: async () => {
      key = undefined;
    },
    saved: () => key,
  };
}

export function nodeProtector(store: KeyStore = memoryKeyStore(), options: ProtectorOptions = {}): CookieProtector {
  return createCookieProtector(store, webcrypto as unknown as Crypto, options);
}

/** A key as the shell's bridge hands it over: 32 random bytes, imported non-extractable. */
export function secretStoreKey(): Promise<CryptoKey> {
  const raw = webcrypto.getRandomValues(new Uint8Array(32));
  return webcrypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt', 'decrypt']) as Promise<CryptoKey>;
}
