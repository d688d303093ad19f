import { useCallback, useEffect, useRef, useState } from 'react';
import type { Account } from '../lib/accountStorage';
import { GetUserInfo } from '../lib/bridge';
import { showNotice } from '../lib/notices';
import { useBridgeQuery } from './useBridgeQuery';
import { useLatest } from './useLatest';

export const COOKIE_CHECK_DELAY_MS = 500;

export interface VerifiedUser {
  username: string;
  avatar: string;
  /** The text that was verified; an edit since then means it no longer vouches for the box. */
  cookie: string;
}

export interface AddAccountDialog {
  open: boolean;
  cookieText: string;
  verifiedUser: VerifiedUser | null;
  verifying: boolean;
  verifyError: string;
  /** A verified user for exactly the text in the box, with no check under way. */
  canConfirm: boolean;
  show(): void;
  cancel(): void;
  editCookie(raw: string): void;
  confirm(): void;
}

export function useAddAccountDialog(
  accounts: Account[],
  onAdd: (name: string, cookie: string, userId: string) => Promise<boolean>,
): AddAccountDialog {
  const [open, setOpen] = useState(false);
  const [cookieText, setCookieText] = useState('');
  const [verifiedUser, setVerifiedUser] = useState<VerifiedUser | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [verifyError, setVerifyError] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Each edit starts a new check; replies of older checks are dropped so a slow
  // reply cannot vouch for text that has since changed or a dialog since closed.
  const check = useBridgeQuery();
  const accountsRef = useLatest(accounts);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => clearTimer, []);

  const verify = useCallback(
    (text: string) => {
      setVerifyError('');
      setVerifying(true);
      void check.run(() => GetUserInfo(text), {
        answer: (reply) => {
          if (reply?.errno === 0 && reply.data?.userName) {
            setVerifiedUser({
              username: reply.data.userName,
              avatar: reply.data.avatar || '',
              cookie: text,
            });
          } else {
            setVerifyError('无法获取用户信息，请检查Cookie是否正确');
            setVerifiedUser(null);
          }
        },
        failure: () => {
          setVerifyError('获取用户信息失败，请检查Cookie是否正确');
          setVerifiedUser(null);
        },
        settled: () => setVerifying(false),
      });
    },
    [check],
  );

  const editCookie = useCallback(
    (raw: string) => {
      const text = raw.trim();
      setCookieText(text);
      clearTimer();
      // The check of the earlier text no longer vouches for the box.
      check.drop();
      setVerifying(false);
      if (text === '') {
        setVerifiedUser(null);
        setVerifyError('');
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        verify(text);
      }, COOKIE_CHECK_DELAY_MS);
    },
    [check, verify],
  );

  const reset = useCallback(() => {
    clearTimer();
    check.drop();
    setCookieText('');
    setVerifiedUser(null);
    setVerifyError('');
    setVerifying(false);
  }, [check]);

  const cancel = useCallback(() => {
    reset();
    setOpen(false);
  }, [reset]);

  const show = useCallback(() => setOpen(true), []);

  const current = verifiedUser && verifiedUser.cookie === cookieText ? verifiedUser : null;
  const canConfirm = current !== null && !verifying;

  const confirm = () => {
    if (cookieText === '') {
      showNotice('Cookie不能为空');
      return;
    }
    if (!current || verifying) {
      showNotice('请等待用户信息加载完成');
      return;
    }
    const taken = accountsRef.current.some((a) => a.name === current.username);
    if (taken) {
      showNotice(`账户 "${current.username}" 已存在`);
      return;
    }
    const added = onAdd(current.username, cookieText, '');
    reset();
    setOpen(false);
    // Success is reported only once the account is stored; a failed store has its own notice.
    void added.then((stored) => {
      if (stored) showNotice('账户添加成功', 'success');
    });
  };

  return {
    open,
    cookieText,
    verifiedUser,
    verifying,
    verifyError,
    canConfirm,
    show,
    cancel,
    editCookie,
    confirm,
  };
}
