import { storedCookies } from './accountStorage';
import { shellCookieKey } from './bridge';
import { createCookieProtector, indexedDbKeyStore, type CookieProtector, type KeyStore } from './cookieProtection';
import { showNotice } from './notices';

export const NO_SECRET_STORE_NOTICE = '未找到系统密钥环，账户 Cookie 仅做了混淆保护';
export const SECRET_STORE_KEY_REFUSED_NOTICE = '系统密钥环中的密钥打不开已保存的账户 Cookie，新的 Cookie 不用它保存';

/**
 * The page's cookie protection: the key from the system's secret store through
 * the shell, else the web view's own key, with one notice saying so. A key
 * from the shell that opens none of the book's cookies sealed under the secret
 * store's key is refused, with a notice of its own.
 */
export function createPageCookieProtector(
  webViewKeys: KeyStore = indexedDbKeyStore(),
  cryptoImpl: Crypto = globalThis.crypto,
  storage: Storage = window.localStorage,
): CookieProtector {
  return createCookieProtector(webViewKeys, cryptoImpl, {
    secretStoreKey: shellCookieKey,
    storedCookies: () => storedCookies(storage),
    onSecretStoreKeyRefused: () => {
      console.warn('系统密钥环的密钥与已保存的账户不符');
      showNotice(SECRET_STORE_KEY_REFUSED_NOTICE, 'warning');
    },
    onNoSecretStore: (reason) => {
      // The reason is the shell's own text or an error's name; it holds no key.
      console.warn('系统密钥环不可用:', reason);
      showNotice(NO_SECRET_STORE_NOTICE, 'warning');
    },
  });
}
