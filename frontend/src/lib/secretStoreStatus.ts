import { showNotice } from './notices';

/**
 * Whether the login cookies are under the system secret store's care, for the
 * account row's indicator, and the one-time notice when they are not. The
 * notice is said once per condition, not at every start: the worker cannot
 * change it from the page, and it stays reachable through the indicator.
 */
export type SecretStoreStatus = 'unknown' | 'in-use' | 'missing' | 'refused';

export const NO_SECRET_STORE_NOTICE =
  '未找到系统密钥环：账户 Cookie 只做了混淆后保存在本机，能读取你用户文件的程序可以还原并登录你的账户。启用并解锁系统密钥环后重新打开本程序，Cookie 即改由它保护。';
export const SECRET_STORE_KEY_REFUSED_NOTICE =
  '系统密钥环里的密钥与已保存的账户不符（密钥环可能被重置过）：新的 Cookie 改为只做混淆后保存。已保存的账户若无法使用，请删除后重新添加。';

/** Which condition the worker has already been told of; cleared once the secret store works again. */
export const SECRET_STORE_NOTICE_SHOWN_KEY = 'secretStoreNoticeShown';

const NOTICE: Record<'missing' | 'refused', string> = {
  missing: NO_SECRET_STORE_NOTICE,
  refused: SECRET_STORE_KEY_REFUSED_NOTICE,
};

let status: SecretStoreStatus = 'unknown';
const listeners = new Set<() => void>();

export function subscribeSecretStoreStatus(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const currentSecretStoreStatus = (): SecretStoreStatus => status;

function publish(next: SecretStoreStatus) {
  status = next;
  for (const listener of listeners) listener();
}

function shownBefore(storage: Storage): string {
  try {
    return storage.getItem(SECRET_STORE_NOTICE_SHOWN_KEY) ?? '';
  } catch {
    return '';
  }
}

function remember(storage: Storage, value: string | null) {
  try {
    if (value === null) storage.removeItem(SECRET_STORE_NOTICE_SHOWN_KEY);
    else storage.setItem(SECRET_STORE_NOTICE_SHOWN_KEY, value);
  } catch {
    // Not kept: the notice comes again at the next start, which is the lesser harm.
  }
}

/** The cookies are not under the secret store's care: say why, the first time only. */
export function reportSecretStoreProblem(problem: 'missing' | 'refused', storage: Storage = window.localStorage) {
  publish(problem);
  if (shownBefore(storage) === problem) return;
  remember(storage, problem);
  showNotice(NOTICE[problem], 'warning');
}

export function reportSecretStoreInUse(storage: Storage = window.localStorage) {
  publish('in-use');
  remember(storage, null);
}

/** The explanation again, on the worker's asking (the indicator). */
export function explainSecretStoreStatus() {
  if (status === 'missing' || status === 'refused') showNotice(NOTICE[status], 'warning');
}

/** For a page (or a test) starting afresh. */
export function resetSecretStoreStatus() {
  publish('unknown');
}
