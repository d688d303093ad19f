import { useSyncExternalStore } from 'react';
import {
  currentSecretStoreStatus,
  explainSecretStoreStatus,
  subscribeSecretStoreStatus,
} from '../lib/secretStoreStatus';

/**
 * A small mark while the cookies are not under the system secret store's care:
 * the notice is said only once, and this keeps it at hand.
 */
export function SecretStoreIndicator() {
  const status = useSyncExternalStore(subscribeSecretStoreStatus, currentSecretStoreStatus);
  if (status !== 'missing' && status !== 'refused') return null;
  return (
    <button
      type="button"
      className="btn btn-xs btn-warning mr-auto"
      title="点按查看说明"
      onClick={explainSecretStoreStatus}
    >
      🔓 Cookie 未受密钥环保护
    </button>
  );
}
