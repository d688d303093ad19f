import type { CookieProtector } from './cookieProtection';
import { isSealedUnderWebViewKey, needsResealing } from './cookieProtection';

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

export function createAccountStorage(
  protector: CookieProtector,
  storage: Storage = window.localStorage,
): AccountStorage {
  // Cookie protection is asynchronous: changes are chained so that a removal
  // can never run ahead of the addition it follows.
  let changes: Promise<void> = Promise.resolve();
  // Sealing the book anew after a load happens behind it; this settles once it is done.
  let migrated: Promise<void> = Promise.resolve();

  /** The book as stored now; junk entries are skipped, unreadable text reads as empty (and says so). */
  function readBook(): { records: StoredRecord[]; unreadable: boolean } {
    const raw = storage.getItem(SAVED_ACCOUNTS_KEY);
    if (!raw) return { records: [], unreadable: false };
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch (e) {
      console.error('加载保存的账户失败:', describeSafely(e));
      return { records: [], unreadable: true };
    }
    if (!Array.isArray(parsed)) return { records: [], unreadable: true };
    const records = parsed.map(toRecord).filter((r): r is StoredRecord => r !== undefined);
    return { records, unreadable: false };
  }

  const readRecords = () => readBook().records;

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
      const { records, unreadable } = readBook();
      // Unreadable text may still hold a plain cookie: it is replaced by an empty book.
      if (unreadable) void change(async () => undefined, () => []).catch(() => {});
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
        if (readRecords().some((r) => isSealedUnderWebViewKey(r.cookie))) return;
        await protector.retireWebViewKey();
      };
      migrated = (
        toReseal.size > 0
          ? change(
              async () =>
                new Map(await Promise.all([...toReseal].map(async ([was, plain]) => [was, await protector.protect(plain)] as const))),
              (current, sealed) => current.map((r) => ({ ...r, cookie: sealed.get(r.cookie) ?? r.cookie })),
            ).then(retireWhenDone)
          : retireWhenDone()
      ).catch((e: unknown) => {
        console.error('迁移已保存的Cookie失败:', describeSafely(e));
      });

      const selectedId =
        storedSelection && accounts.some((a) => a.id === storedSelection)
          ? storedSelection
          : (accounts[0]?.id ?? '');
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
