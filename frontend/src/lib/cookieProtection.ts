/**
 * Keeps login cookies unreadable at rest: AES-GCM under a key that cannot be
 * exported and never leaves the key store (IndexedDB in the web view). Protected
 * values carry a prefix so that plain cookies stored before protection existed
 * are still told apart and used.
 */

export const PROTECTED_PREFIX = 'qv-enc1:';

const IV_BYTES = 12;

export interface KeyStore {
  load(): Promise<CryptoKey | undefined>;
  /**
   * Stores the key only when the store holds none yet; resolves false when one
   * was already there. Two pages starting on an empty store both make a key:
   * only the first may land, or the book sealed under the other is lost.
   */
  add(key: CryptoKey): Promise<boolean>;
}

export interface CookieProtector {
  protect(plain: string): Promise<string>;
  /** The plain cookie; a value without the prefix is returned as it is. Rejects when a protected value cannot be opened. */
  reveal(stored: string): Promise<string>;
}

export function isProtected(stored: string): boolean {
  return stored.startsWith(PROTECTED_PREFIX);
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function createCookieProtector(
  keyStore: KeyStore,
  cryptoImpl: Crypto = globalThis.crypto,
): CookieProtector {
  let keyPromise: Promise<CryptoKey> | undefined;

  async function obtainKey(): Promise<CryptoKey> {
    const existing = await keyStore.load();
    if (existing) return existing;
    const key = await cryptoImpl.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
      'encrypt',
      'decrypt',
    ]);
    if (await keyStore.add(key)) return key;
    // Another page stored its key first: use that one, so both seal alike.
    const stored = await keyStore.load();
    if (!stored) throw new Error('the key store refused a key but holds none');
    return stored;
  }

  function key(): Promise<CryptoKey> {
    if (!keyPromise) {
      keyPromise = obtainKey().catch((e: unknown) => {
        // A failed store access must not poison every later attempt.
        keyPromise = undefined;
        throw e;
      });
    }
    return keyPromise;
  }

  return {
    async protect(plain) {
      const iv = cryptoImpl.getRandomValues(new Uint8Array(IV_BYTES));
      const sealed = await cryptoImpl.subtle.encrypt(
        { name: 'AES-GCM', iv },
        await key(),
        new TextEncoder().encode(plain),
      );
      const out = new Uint8Array(IV_BYTES + sealed.byteLength);
      out.set(iv, 0);
      out.set(new Uint8Array(sealed), IV_BYTES);
      return PROTECTED_PREFIX + toBase64(out);
    },

    async reveal(stored) {
      if (!isProtected(stored)) return stored;
      const bytes = fromBase64(stored.slice(PROTECTED_PREFIX.length));
      if (bytes.length <= IV_BYTES) throw new Error('protected cookie is truncated');
      const opened = await cryptoImpl.subtle.decrypt(
        { name: 'AES-GCM', iv: bytes.slice(0, IV_BYTES) },
        await key(),
        bytes.slice(IV_BYTES),
      );
      return new TextDecoder().decode(opened);
    },
  };
}

const DB_NAME = 'quorvane';
const STORE_NAME = 'keys';
const KEY_NAME = 'cookie-key';

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE_NAME);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** The web view's IndexedDB holds the CryptoKey object itself, so its bits are never exposed to script. */
export function indexedDbKeyStore(): KeyStore {
  async function withStore<T>(
    mode: IDBTransactionMode,
    act: (store: IDBObjectStore) => IDBRequest,
  ): Promise<T> {
    const db = await openDb();
    try {
      return await new Promise<T>((resolve, reject) => {
        const tx = db.transaction(STORE_NAME, mode);
        const request = act(tx.objectStore(STORE_NAME));
        tx.oncomplete = () => resolve(request.result as T);
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
    } finally {
      db.close();
    }
  }

  return {
    load: () => withStore<CryptoKey | undefined>('readonly', (s) => s.get(KEY_NAME)),
    // `add`, unlike `put`, fails with a ConstraintError when the name is taken:
    // IndexedDB decides the race between two pages inside one transaction.
    add: async (key) => {
      try {
        await withStore('readwrite', (s) => s.add(key, KEY_NAME));
        return true;
      } catch (e) {
        if (e instanceof DOMException && e.name === 'ConstraintError') return false;
        throw e;
      }
    },
  };
}
