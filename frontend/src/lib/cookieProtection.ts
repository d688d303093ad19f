/**
 * Keeps login cookies unreadable at rest: AES-GCM under a key that cannot be
 * exported. The key comes from the system's secret store through the window's
 * shell, so a copy of the web view's data folder holds the sealed cookies but
 * not their key. Where no secret service answers, the key is one the web view
 * keeps itself (IndexedDB, beside the cookies): that only obfuscates.
 * Protected values carry a prefix naming the key they are sealed under, so
 * plain cookies stored before protection existed, and cookies sealed under the
 * web view's key, are told apart and moved over.
 */

/** Sealed under the web view's own key (IndexedDB). */
export const PROTECTED_PREFIX = 'qv-enc1:';
/** Sealed under the key kept in the system's secret store. */
export const SECRET_STORE_PREFIX = 'qv-enc2:';

const IV_BYTES = 12;

export interface KeyStore {
  load(): Promise<CryptoKey | undefined>;
  /**
   * Stores the key only when the store holds none yet; resolves false when one
   * was already there. Two pages starting on an empty store both make a key:
   * only the first may land, or the book sealed under the other is lost.
   */
  add(key: CryptoKey): Promise<boolean>;
  /** Deletes the key; nothing happens when there is none. */
  remove(): Promise<void>;
}

/**
 * The key from the system's secret store, imported as non-extractable; null
 * when no secret service answers. Asked once per page.
 */
export type SecretStoreKeySource = () => Promise<CryptoKey | null>;

/** Where the key that seals new cookies lives. */
export type KeyHome = 'secret-store' | 'web-view';

export interface ProtectorOptions {
  secretStoreKey?: SecretStoreKeySource;
  /** Told once, when the secret store gave no key and the web view's own key is used instead. */
  onNoSecretStore?: (reason: string) => void;
  /**
   * The book's stored cookies as they are now, read when the secret store's key
   * arrives. A key that opens none of those sealed under the secret store's key
   * is not the one they were sealed with (the store holds another key now):
   * it is refused, so that no new cookie is sealed under it beside them.
   */
  storedCookies?: () => string[];
  /** Told once, when the secret store's key was refused; the web view's own key is used instead. */
  onSecretStoreKeyRefused?: () => void;
  /** Called when the secret store's key is taken: the cookies are under its care. */
  onSecretStoreKeyUsed?: () => void;
}

export interface CookieProtector {
  protect(plain: string): Promise<string>;
  /** The plain cookie; a value without the prefix is returned as it is. Rejects when a protected value cannot be opened. */
  reveal(stored: string): Promise<string>;
  /** Decided once, on first use: the secret store's key when it gave one. */
  keyHome(): Promise<KeyHome>;
  /**
   * Deletes the web view's own key once cookies are sealed under the secret
   * store's; does nothing while that key is still the one in use.
   */
  retireWebViewKey(): Promise<void>;
}

export function isProtected(stored: string): boolean {
  return stored.startsWith(PROTECTED_PREFIX) || stored.startsWith(SECRET_STORE_PREFIX);
}

export function isSealedUnderWebViewKey(stored: string): boolean {
  return stored.startsWith(PROTECTED_PREFIX);
}

/** A stored value to seal again: plain, or under the web view's key once the secret store's is in use. */
export function needsResealing(stored: string, home: KeyHome): boolean {
  if (stored === '') return false;
  if (!isProtected(stored)) return true;
  return home === 'secret-store' && isSealedUnderWebViewKey(stored);
}

// What the protector was told about a missing secret store: only a name, never a text
// that might quote something.
function reasonOf(e: unknown): string {
  if (typeof e === 'string') return e;
  return e instanceof Error ? e.name : typeof e;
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
  options: ProtectorOptions = {},
): CookieProtector {
  let keyPromise: Promise<CryptoKey> | undefined;
  let secretKeyPromise: Promise<CryptoKey | null> | undefined;

  // Asked once: a page load gets the secret store's key once, and the notice
  // about a missing secret store is shown once.
  async function askSecretStore(): Promise<CryptoKey | null> {
    if (!options.secretStoreKey) return null;
    let reason = 'no secret service';
    try {
      const key = await options.secretStoreKey();
      if (key) {
        if (await opensTheBook(key)) {
          options.onSecretStoreKeyUsed?.();
          return key;
        }
        options.onSecretStoreKeyRefused?.();
        return null;
      }
    } catch (e) {
      reason = reasonOf(e);
    }
    options.onNoSecretStore?.(reason);
    return null;
  }

  // True when the book holds nothing sealed under the secret store's key, or the key opens one of it.
  async function opensTheBook(candidate: CryptoKey): Promise<boolean> {
    const sealed = (options.storedCookies?.() ?? []).filter((s) => s.startsWith(SECRET_STORE_PREFIX));
    if (sealed.length === 0) return true;
    for (const stored of sealed) {
      try {
        await open(stored.slice(SECRET_STORE_PREFIX.length), candidate);
        return true;
      } catch {
        // Tampered with, or sealed under another key: the next one may still open.
      }
    }
    return false;
  }

  function secretKey(): Promise<CryptoKey | null> {
    secretKeyPromise ??= askSecretStore();
    return secretKeyPromise;
  }

  async function obtainKey(): Promise<CryptoKey> {
    const existing = await keyStore.load();
    if (existing) return existing;
    const key = await cryptoImpl.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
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

  // Once the secret store's key is in use the web view's key is only read, never
  // made: a missing one means the cookies sealed under it are lost, not that a
  // new key would open them.
  async function webViewKeyToOpen(): Promise<CryptoKey> {
    if (!(await secretKey())) return key();
    const existing = await keyStore.load();
    if (!existing) throw new Error('the web view key is gone');
    return existing;
  }

  async function seal(plain: string, sealingKey: CryptoKey, prefix: string): Promise<string> {
    const iv = cryptoImpl.getRandomValues(new Uint8Array(IV_BYTES));
    const sealed = await cryptoImpl.subtle.encrypt(
      { name: 'AES-GCM', iv },
      sealingKey,
      new TextEncoder().encode(plain),
    );
    const out = new Uint8Array(IV_BYTES + sealed.byteLength);
    out.set(iv, 0);
    out.set(new Uint8Array(sealed), IV_BYTES);
    return prefix + toBase64(out);
  }

  async function open(body: string, openingKey: CryptoKey): Promise<string> {
    const bytes = fromBase64(body);
    if (bytes.length <= IV_BYTES) throw new Error('protected cookie is truncated');
    const opened = await cryptoImpl.subtle.decrypt(
      { name: 'AES-GCM', iv: bytes.slice(0, IV_BYTES) },
      openingKey,
      bytes.slice(IV_BYTES),
    );
    return new TextDecoder().decode(opened);
  }

  return {
    async protect(plain) {
      const fromSecretStore = await secretKey();
      return fromSecretStore
        ? seal(plain, fromSecretStore, SECRET_STORE_PREFIX)
        : seal(plain, await key(), PROTECTED_PREFIX);
    },

    async reveal(stored) {
      if (stored.startsWith(SECRET_STORE_PREFIX)) {
        const fromSecretStore = await secretKey();
        if (!fromSecretStore) throw new Error('the secret store gave no key');
        return open(stored.slice(SECRET_STORE_PREFIX.length), fromSecretStore);
      }
      if (stored.startsWith(PROTECTED_PREFIX)) {
        return open(stored.slice(PROTECTED_PREFIX.length), await webViewKeyToOpen());
      }
      return stored;
    },

    async keyHome() {
      return (await secretKey()) ? 'secret-store' : 'web-view';
    },

    async retireWebViewKey() {
      if (!(await secretKey())) return;
      await keyStore.remove();
      keyPromise = undefined;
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
  async function withStore<T>(mode: IDBTransactionMode, act: (store: IDBObjectStore) => IDBRequest): Promise<T> {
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
    remove: async () => {
      await withStore('readwrite', (s) => s.delete(KEY_NAME));
    },
  };
}
