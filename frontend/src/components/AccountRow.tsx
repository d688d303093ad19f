import { SecretStoreIndicator } from './SecretStoreIndicator';

interface Props {
  currentUser: string | null;
  loading: boolean;
  onAdd(): void;
}

export function AccountRow({ currentUser, loading, onAdd }: Props) {
  return (
    <div className="flex items-center justify-end gap-2">
      <SecretStoreIndicator />
      {currentUser !== null && (
        <span className="text-xs text-base-content/70" data-testid="current-user">
          👤 {currentUser}
        </span>
      )}
      {loading && <span className="loading loading-spinner loading-xs" aria-label="加载中" />}
      <button type="button" className="btn btn-xs btn-outline btn-primary" title="添加新账户" onClick={onAdd}>
        + 添加账户
      </button>
    </div>
  );
}
