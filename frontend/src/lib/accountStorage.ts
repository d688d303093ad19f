import type { CookieProtector } from './cookieProtection';
import { isProtected } from './cookieProtection';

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
  /** Resolves once this book (and every book saved before it) is written. */
  saveAccounts(accounts: Account[]): Promise<void>;
  saveSelected(id: string): void;
}

// Parse errors quote the text they choked on, and that text may hold a plain cookie.
function describeSafely(e: unknown): string {
  return e instanceof Error ? e.name : typeof e;
}

function toAccount(value: unknown): { account: Account; storedCookie: string } | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.name !== 'string') return undefined;
  const storedCookie = typeof v.cookie === 'string' ? v.cookie : '';
  const userId = typeof v.userId === 'string' ? v.userId : v.userId == null ? '' : String(v.userId);
  return { account: { id: v.id, name: v.name, cookie: storedCookie, userId }, storedCookie };
}

export function createAccountStorage(
  protector: CookieProtector,
  storage: Storage = window.localStorage,
): AccountStorage {
  // Protected cookies that could not be opened (say the key store was wiped) are
  // written back as they were instead of being replaced by an empty text.
  const unopened = new Map<string, string>();
  let writes: Promise<void> = Promise.resolve();

  async function storedForm(account: Account): Promise<string> {
    if (account.cookie === '') return unopened.get(account.id) ?? '';
    return protector.protect(account.cookie);
  }

  async function write(accounts: Account[]): Promise<void> {
    const records = await Promise.all(
      accounts.map(async (a) => ({
        id: a.id,
        name: a.name,
        cookie: await storedForm(a),
        userId: a.userId,
      })),
    );
    storage.setItem(SAVED_ACCOUNTS_KEY, JSON.stringify(records));
  }

  return {
    async load() {
      const raw = storage.getItem(SAVED_ACCOUNTS_KEY);
      const storedSelection = storage.getItem(SELECTED_ACCOUNT_KEY) ?? '';
      if (!raw) return { accounts: [], selectedId: '' };

      let parsed: unknown;
      try {
        parsed = JSON.parse(raw);
      } catch (e) {
        console.error('加载保存的账户失败:', describeSafely(e));
        return { accounts: [], selectedId: '' };
      }
      if (!Array.isArray(parsed)) return { accounts: [], selectedId: '' };

      const accounts: Account[] = [];
      for (const item of parsed) {
        const read = toAccount(item);
        if (!read) continue;
        try {
          read.account.cookie = await protector.reveal(read.storedCookie);
        } catch (e) {
          console.error('无法解密已保存的Cookie:', read.account.name, describeSafely(e));
          if (isProtected(read.storedCookie)) unopened.set(read.account.id, read.storedCookie);
          read.account.cookie = '';
        }
        accounts.push(read.account);
      }

      const selectedId =
        storedSelection && accounts.some((a) => a.id === storedSelection)
          ? storedSelection
          : (accounts[0]?.id ?? '');
      return { accounts, selectedId };
    },

    saveAccounts(accounts) {
      // Encryption is asynchronous: chain the writes so an older book can never land after a newer one.
      const next = writes.then(() => write(accounts));
      writes = next.catch((e: unknown) => {
        console.error('保存账户失败:', describeSafely(e));
      });
      return writes;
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
