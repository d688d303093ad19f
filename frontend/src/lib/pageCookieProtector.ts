import { shellCookieKey } from './bridge';
import { createCookieProtector, indexedDbKeyStore, type CookieProtector, type KeyStore } from './cookieProtection';
import { showNotice } from './notices';

export const NO_SECRET_STORE_NOTICE = '未找到系统密钥环，账户 Cookie 仅做了混淆保护';

/**
 * The page's cookie protection: the key from the system's secret store through
 * the shell, else the web view's own key, with one notice saying so.
 */
export function createPageCookieProtector(
  webViewKeys: KeyStore = indexedDbKeyStore(),
  cryptoImpl: Crypto = globalThis.crypto,
): CookieProtector {
  return createCookieProtector(webViewKeys, cryptoImpl, {
    secretStoreKey: shellCookieKey,
    onNoSecretStore: (reason) => {
      // The reason is the shell's own text or an error's name; it holds no key.
      console.warn('系统密钥环不可用:', reason);
      showNotice(NO_SECRET_STORE_NOTICE, 'warning');
    },
  });
}
