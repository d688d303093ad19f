import type { CookieProtector } from './cookieProtection';
import { PROTECTED_PREFIX, isSealedUnderWebViewKey, needsResealing } from './cookieProtection';
import { showNotice } from './notices';

export interface Account {
  id: string;
  name: string;
  /** Plain login cookie; only the stored copy is protected. */
  cookie: string;
  userId: string;
}

export const SAVED_ACCOUNTS_KEY = 'savedAccounts';
export const SELECTED_ACCOUNT_KEY = 'selectedAccount';

export interface LoadedBook {
  accounts: Account[];
  selectedId: string;
}

export interface AccountStorage {
  load(): Promise<LoadedBook>;
  /**
   * Re-reads the stored book, appends this one account (or replaces the one with
   * its id, in place) and writes it back, so
   * another page's additions made since this page loaded are kept. Rejects when
   * the book could not be stored (a full store, a key store that fails).
   */
  addAccount(account: Account): Promise<void>;
  /** Re-reads the stored book, drops this one account and writes it back; rejects as addAccount. */
  removeAccount(id: string): Promise<void>;
  saveSelected(id: string): void;
  /** Settles once the book read by the last load has been sealed anew where it had to be (it never rejects). */
  settled(): Promise<void>;
}

interface StoredRecord {
  id: string;
  name: string;
  /** As stored: protected, or plain from before protection existed. */
  cookie: string;
  userId: string;
}

// Parse errors quote the text they choked on, and that text may hold a plain cookie.
// Only the error's name (QuotaExceededError, SyntaxError...) is given out.
export function describeSafely(e: unknown): string {
  if (e instanceof Error) return e.name;
  const name = typeof e === 'object' && e !== null ? (e as { name?: unknown }).name : undefined;
  return typeof name === 'string' && name !== '' ? name : typeof e;
}

function toRecord(value: unknown): StoredRecord | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.name !== 'string') return undefined;
  const cookie = typeof v.cookie === 'string' ? v.cookie : '';
  const userId = typeof v.userId === 'string' ? v.userId : v.userId == null ? '' : String(v.userId);
  return { id: v.id, name: v.name, cookie, userId };
}

type ParsedBook = { readable: true; records: StoredRecord[] } | { readable: false; why: string };

/** Junk entries are skipped; text that is not JSON, or not a list (a newer format, a stray comma), cannot be read. */
function parseBook(raw: string | null): ParsedBook {
  if (!raw) return { readable: true, records: [] };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch (e) {
    return { readable: false, why: describeSafely(e) };
  }
  if (!Array.isArray(parsed)) return { readable: false, why: 'not a list' };
  return { readable: true, records: parsed.map(toRecord).filter((r): r is StoredRecord => r !== undefined) };
}

/** The cookies of the stored book as they are stored; none when it cannot be read. */
export function storedCookies(storage: Storage): string[] {
  const book = parseBook(storage.getItem(SAVED_ACCOUNTS_KEY));
  return book.readable ? book.records.flatMap((r) => (r.cookie !== '' ? [r.cookie] : [])) : [];
}

/** Where an unreadable book is moved: this prefix and the time it was moved. */
export const SET_ASIDE_BOOK_PREFIX = `${SAVED_ACCOUNTS_KEY}.unreadable.`;

export const BOOK_SET_ASIDE_NOTICE = '保存的账户列表无法读取，已从空列表开始';

/** The notice's second line: where the unreadable text now is. */
export function bookSetAsideDetail(key: string): string {
  return `原内容未删除，已移到本地存储的 ${key}`;
}

function showBookSetAside(key: string): void {
  showNotice(BOOK_SET_ASIDE_NOTICE, 'error', bookSetAsideDetail(key));
}

export function createAccountStorage(
  protector: CookieProtector,
  storage: Storage = window.localStorage,
  /** Told where an unreadable book was moved, once it is there. */
  onBookSetAside: (key: string) => void = showBookSetAside,
): AccountStorage {
  // Cookie protection is asynchronous: changes are chained so that a removal
  // can never run ahead of the addition it follows.
  let changes: Promise<void> = Promise.resolve();
  // Sealing the book anew after a load happens behind it; this settles once it is done.
  let migrated: Promise<void> = Promise.resolve();

  /** The book as stored now; unreadable text reads as empty (and says so on the console), and is given back. */
  function readBook(): { records: StoredRecord[]; unreadable: string | undefined } {
    const raw = storage.getItem(SAVED_ACCOUNTS_KEY);
    const book = parseBook(raw);
    if (book.readable) return { records: book.records, unreadable: undefined };
    console.error('加载保存的账户失败:', book.why);
    return { records: [], unreadable: raw ?? '' };
  }

  /**
   * Moves unreadable text out of the book's way under a key of its own, never
   * deleting it: it may be a newer version's book after a downgrade, or one a
   * stray comma broke, and all its cookies are in it. Throws when it cannot be
   * stored (a full store); the book is then not written over.
   */
  function setAside(text: string): void {
    const stamp = new Date().toISOString();
    let key = SET_ASIDE_BOOK_PREFIX + stamp;
    for (let n = 2; storage.getItem(key) !== null; n++) key = `${SET_ASIDE_BOOK_PREFIX}${stamp}.${n}`;
    storage.setItem(key, text);
    console.error('无法读取的账户列表已移到:', key);
    onBookSetAside(key);
  }

  /** Books set aside that hold a cookie under the web view's key: it is their only way back. */
  function setAsideNeedsWebViewKey(): boolean {
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(SET_ASIDE_BOOK_PREFIX) && storage.getItem(key)?.includes(PROTECTED_PREFIX)) return true;
    }
    return false;
  }

  /** The stored book for a change to apply to, with unreadable text set aside first. */
  function readRecords(): StoredRecord[] {
    const { records, unreadable } = readBook();
    if (unreadable !== undefined) setAside(unreadable);
    return records;
  }

  function writeRecords(records: StoredRecord[]): void {
    storage.setItem(
      SAVED_ACCOUNTS_KEY,
      JSON.stringify(records.map((r) => ({ id: r.id, name: r.name, cookie: r.cookie, userId: r.userId }))),
    );
  }

  /**
   * Runs one change after those queued before it. The slow part (sealing a
   * cookie) happens first; the re-read, the change and the write then happen
   * in one synchronous step, so no other page's write can fall between them.
   */
  function change<T>(prepare: () => Promise<T>, apply: (records: StoredRecord[], prepared: T) => StoredRecord[]) {
    const done = changes.then(async () => {
      const prepared = await prepare();
      writeRecords(apply(readRecords(), prepared));
    });
    changes = done.catch((e: unknown) => {
      console.error('保存账户失败:', describeSafely(e));
    });
    return done;
  }

  return {
    async load() {
      const storedSelection = storage.getItem(SELECTED_ACCOUNT_KEY) ?? '';
      const read = readBook();
      const { records } = read;
      const unreadable = read.unreadable !== undefined;
      // Unreadable text is set aside and an empty book takes its place.
      if (unreadable)
        void change(
          async () => undefined,
          (current) => current,
        ).catch(() => {});
      const home = await protector.keyHome();
      const accounts: Account[] = [];
      // Stored text to its plain cookie, for every cookie to seal again.
      const toReseal = new Map<string, string>();
      // A book that cannot be read, or a cookie under the web view's key that
      // cannot be opened, keeps that key: it is the only way back to them.
      let webViewKeyStillNeeded = unreadable;
      for (const record of records) {
        let cookie = '';
        try {
          cookie = await protector.reveal(record.cookie);
          if (needsResealing(record.cookie, home)) toReseal.set(record.cookie, cookie);
        } catch (e) {
          // The stored value stays as it is (changes never rewrite other records);
          // the account is shown with an empty cookie.
          console.error('无法解密已保存的Cookie:', record.name, describeSafely(e));
          if (isSealedUnderWebViewKey(record.cookie)) webViewKeyStillNeeded = true;
        }
        accounts.push({ id: record.id, name: record.name, cookie, userId: record.userId });
      }

      // Cookies stored plain before protection existed, or sealed under the web
      // view's key before the secret store's was there, are sealed anew now.
      // The web view's key goes only once nothing in the book is sealed under it.
      const retireWhenDone = async () => {
        if (home !== 'secret-store' || webViewKeyStillNeeded) return;
        if (readBook().records.some((r) => isSealedUnderWebViewKey(r.cookie))) return;
        if (setAsideNeedsWebViewKey()) return;
        await protector.retireWebViewKey();
      };
      migrated = (
        toReseal.size > 0
          ? change(
              async () =>
                new Map(
                  await Promise.all(
                    [...toReseal].map(async ([was, plain]) => [was, await protector.protect(plain)] as const),
                  ),
                ),
              (current, sealed) => current.map((r) => ({ ...r, cookie: sealed.get(r.cookie) ?? r.cookie })),
            ).then(retireWhenDone)
          : retireWhenDone()
      ).catch((e: unknown) => {
        console.error('迁移已保存的Cookie失败:', describeSafely(e));
      });

      const selectedId =
        storedSelection && accounts.some((a) => a.id === storedSelection) ? storedSelection : (accounts[0]?.id ?? '');
      return { accounts, selectedId };
    },

    addAccount(account) {
      return change(
        () => protector.protect(account.cookie),
        (current, cookie) => {
          const record = { id: account.id, name: account.name, cookie, userId: account.userId };
          // An account given a new cookie (an import) keeps its place in the book.
          return current.some((r) => r.id === account.id)
            ? current.map((r) => (r.id === account.id ? record : r))
            : [...current, record];
        },
      );
    },

    removeAccount(id) {
      return change(
        async () => undefined,
        (current) => current.filter((r) => r.id !== id),
      );
    },

    settled() {
      return migrated;
    },

    saveSelected(id) {
      try {
        storage.setItem(SELECTED_ACCOUNT_KEY, id);
      } catch (e) {
        console.error('保存选中账户失败:', describeSafely(e));
      }
    },
  };
}
