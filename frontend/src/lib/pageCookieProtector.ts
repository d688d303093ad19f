import { storedCookies } from './accountStorage';
import { shellCookieKey } from './bridge';
import { createCookieProtector, indexedDbKeyStore, type CookieProtector, type KeyStore } from './cookieProtection';
import { reportSecretStoreInUse, reportSecretStoreProblem } from './secretStoreStatus';

export { NO_SECRET_STORE_NOTICE, SECRET_STORE_KEY_REFUSED_NOTICE } from './secretStoreStatus';

/**
 * The page's cookie protection: the key from the system's secret store through
 * the shell, else the web view's own key, said once (and then shown by the
 * account row's indicator). A key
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
      reportSecretStoreProblem('refused', storage);
    },
    onSecretStoreKeyUsed: () => reportSecretStoreInUse(storage),
    onNoSecretStore: (reason) => {
      // The reason is the shell's own text or an error's name; it holds no key.
      console.warn('系统密钥环不可用:', reason);
      reportSecretStoreProblem('missing', storage);
    },
  });
}
