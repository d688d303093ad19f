import { useCallback, useEffect, useRef, useState } from 'react';
import { describeSafely, type Account, type AccountStorage } from '../lib/accountStorage';
import { GetUserInfo } from '../lib/bridge';
import { showNotice } from '../lib/notices';
import type { AccountMerge } from '../lib/settingsFile';
import { useBridgeQuery } from './useBridgeQuery';
import { useLatest } from './useLatest';

export interface AccountBook {
  accounts: Account[];
  selectedId: string;
  /** The selected account's login cookie, or "" when none is selected. */
  selectedCookie: string;
  currentUser: string | null;
  currentUserLoading: boolean;
  /** True once the stored book has been read (and its cookies opened). */
  loaded: boolean;
  select(id: string): void;
  remove(id: string): void;
  /** Resolves true once the account is stored; false (after an error notice) when it could not be. */
  add(name: string, cookie: string, userId: string): Promise<boolean>;
  /** Imported accounts: known names take the new cookie, new names are added. Resolves as add. */
  merge(plan: AccountMerge): Promise<boolean>;
}

export function useAccountBook(storage: AccountStorage): AccountBook {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [selectedId, setSelectedId] = useState('');
  const [currentUser, setCurrentUser] = useState<string | null>(null);
  const [currentUserLoading, setCurrentUserLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const accountsRef = useLatest(accounts);
  const selectedRef = useLatest(selectedId);
  // Only the latest refresh may set the line: a slow reply for an account that is
  // no longer selected would otherwise put the wrong user name on it.
  const refresh = useBridgeQuery();
  const loadStarted = useRef(false);

  const refreshCurrentUser = useCallback(
    (cookie: string) => {
      if (cookie.trim() === '') {
        refresh.drop();
        setCurrentUser(null);
        setCurrentUserLoading(false);
        return;
      }
      setCurrentUserLoading(true);
      void refresh.run(() => GetUserInfo(cookie), {
        answer: (reply) => setCurrentUser(reply?.errno === 0 ? reply.data?.userName || '未知用户' : null),
        failure: () => setCurrentUser(null),
        settled: () => setCurrentUserLoading(false),
        logAs: '获取用户信息失败:',
      });
    },
    [refresh],
  );

  const changeSelection = useCallback(
    (account: Account) => {
      setSelectedId(account.id);
      storage.saveSelected(account.id);
      refreshCurrentUser(account.cookie);
    },
    [storage, refreshCurrentUser],
  );

  useEffect(() => {
    if (loadStarted.current) return;
    loadStarted.current = true;
    void storage.load().then(({ accounts: loaded, selectedId: chosen }) => {
      setAccounts(loaded);
      setLoaded(true);
      const account = loaded.find((a) => a.id === chosen);
      if (account) changeSelection(account);
    });
  }, [storage, changeSelection]);

  const select = useCallback(
    (id: string) => {
      const account = accountsRef.current.find((a) => a.id === id);
      if (account) changeSelection(account);
    },
    [accountsRef, changeSelection],
  );

  const remove = useCallback(
    (id: string) => {
      const remaining = accountsRef.current.filter((a) => a.id !== id);
      setAccounts(remaining);
      storage.removeAccount(id).catch((e: unknown) => {
        showNotice('账户删除未能保存，重启后该账户会再次出现', 'error', describeSafely(e));
      });
      if (remaining.length === 0) {
        setSelectedId('');
        refresh.drop();
        setCurrentUser(null);
        setCurrentUserLoading(false);
      } else if (selectedRef.current === id) {
        changeSelection(remaining[0]);
      }
      showNotice('账户已删除', 'success');
    },
    [accountsRef, selectedRef, storage, changeSelection, refresh],
  );

  const add = useCallback(
    async (name: string, cookie: string, userId: string) => {
      const account: Account = { id: `acc_${Date.now()}`, name, cookie, userId };
      const next = [...accountsRef.current, account];
      setAccounts(next);
      setSelectedId(account.id);
      // The dialog has just verified this cookie: the line needs no further call.
      refresh.drop();
      setCurrentUser(name);
      setCurrentUserLoading(false);
      storage.saveSelected(account.id);
      // The account stays in the page either way: the worker can use it until the
      // page is closed, and is told that it will not be there after a restart.
      try {
        await storage.addAccount(account);
        return true;
      } catch (e) {
        showNotice('账户保存失败，本次可用，关闭后该账户将丢失', 'error', describeSafely(e));
        return false;
      }
    },
    [accountsRef, storage, refresh],
  );

  const merge = useCallback(
    async (plan: AccountMerge) => {
      const current = accountsRef.current;
      const cookieOf = new Map(plan.updated.map((u) => [u.name, u.cookie]));
      const updated = current
        .filter((a) => cookieOf.has(a.name))
        .map((a) => ({ ...a, cookie: cookieOf.get(a.name) ?? a.cookie }));
      const stamp = Date.now();
      const added: Account[] = plan.added.map((a, i) => ({
        id: `acc_${stamp}_${i}`,
        name: a.name,
        cookie: a.cookie,
        userId: '',
      }));
      const next = [...current.map((a) => updated.find((u) => u.id === a.id) ?? a), ...added];
      setAccounts(next);
      const selected = next.find((a) => a.id === selectedRef.current);
      // The selected account's line follows its new cookie; with none selected the first import is.
      if (selected && cookieOf.has(selected.name)) changeSelection(selected);
      else if (!selected && next.length > 0) changeSelection(next[0]);
      try {
        for (const account of [...updated, ...added]) await storage.addAccount(account);
        return true;
      } catch (e) {
        showNotice('账户保存失败，本次可用，关闭后该账户将丢失', 'error', describeSafely(e));
        return false;
      }
    },
    [accountsRef, selectedRef, storage, changeSelection],
  );

  const selectedCookie = accounts.find((a) => a.id === selectedId)?.cookie ?? '';

  return {
    accounts,
    selectedId,
    selectedCookie,
    currentUser,
    currentUserLoading,
    loaded,
    select,
    remove,
    add,
    merge,
  };
}
