import { useState } from 'react';
import type { AddAccountDialog as DialogState } from '../hooks/useAddAccountDialog';
import { useEscapeKey } from '../hooks/useEscapeKey';
import { openInBrowser } from '../lib/bridge';
import { COOKIE_HELP_URL, VIDEO_TUTORIAL_URL } from '../lib/settings';
import { CrossCircleIcon, CrossIcon, TickCircleIcon, UsersIcon } from './icons';

function Avatar({ src }: { src: string }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed) return null;
  return (
    <img
      src={src}
      alt="avatar"
      className="h-10 w-10 rounded-full border-2 border-white shadow-sm"
      onError={() => setFailed(true)}
    />
  );
}

function StatusBadge({ dialog }: { dialog: DialogState }) {
  if (dialog.cookieText === '') return null;
  if (dialog.verifying) {
    return (
      <span className="badge badge-warning absolute top-2 right-2 gap-1">
        <span className="loading loading-spinner loading-xs" />
        验证中
      </span>
    );
  }
  if (dialog.verifiedUser) return <span className="badge badge-success absolute top-2 right-2">✓ 验证成功</span>;
  if (dialog.verifyError) return <span className="badge badge-error absolute top-2 right-2">✗ 验证失败</span>;
  return null;
}

function StatusPanel({ dialog }: { dialog: DialogState }) {
  if (dialog.verifying) {
    return (
      <div className="mt-4 flex items-center gap-3 rounded-lg border border-warning/40 bg-warning/10 p-3">
        <span className="loading loading-spinner loading-sm text-warning" />
        <div>
          <div className="font-medium text-warning">正在验证Cookie...</div>
          <div className="text-xs text-warning/70">请稍候，正在获取用户信息</div>
        </div>
      </div>
    );
  }
  if (dialog.verifyError) {
    return (
      <div role="alert" className="alert alert-error mt-4">
        <CrossCircleIcon />
        <div>
          <div className="font-medium">验证失败</div>
          <div className="text-sm opacity-80">{dialog.verifyError}</div>
        </div>
      </div>
    );
  }
  if (dialog.verifiedUser) {
    return (
      <div role="status" className="alert alert-success mt-4">
        <TickCircleIcon />
        <div className="flex-1">
          <div className="font-medium">验证成功！</div>
          <div className="text-sm opacity-80">用户: {dialog.verifiedUser.username}</div>
        </div>
        <Avatar key={dialog.verifiedUser.avatar} src={dialog.verifiedUser.avatar} />
      </div>
    );
  }
  return null;
}

export function AddAccountDialog({ dialog }: { dialog: DialogState }) {
  useEscapeKey(dialog.open, dialog.cancel);
  if (!dialog.open) return null;
  const confirmDisabled = !dialog.canConfirm;
  return (
    <div className="modal modal-open" role="dialog" aria-modal="true" aria-labelledby="add-account-title">
      <div className="modal-box max-w-lg">
        <div className="mb-4 flex items-center justify-between">
          <div className="flex items-center gap-3">
            <div className="flex h-8 w-8 items-center justify-center rounded-full bg-primary/10 text-primary">
              <UsersIcon className="h-5 w-5" />
            </div>
            <h3 id="add-account-title" className="text-xl font-bold">
              添加百度账户
            </h3>
          </div>
          <button type="button" className="btn btn-sm btn-circle btn-ghost" aria-label="关闭" onClick={dialog.cancel}>
            ✕
          </button>
        </div>

        <div className="mb-2 flex flex-wrap items-center gap-2">
          <label htmlFor="cookie-input" className="text-sm font-medium">
            🍪 百度教育 Cookie
          </label>
          <button
            type="button"
            tabIndex={-1}
            className="btn btn-xs btn-outline btn-info"
            title="获取Cookie"
            onClick={() => openInBrowser(COOKIE_HELP_URL)}
          >
            ❓ 获取Cookie
          </button>
          <div className="divider divider-horizontal mx-0 my-0 h-4 self-center" />
          <button
            type="button"
            tabIndex={-1}
            className="btn btn-xs btn-ghost text-info hover:text-primary"
            title="查看视频教程"
            onClick={() => openInBrowser(VIDEO_TUTORIAL_URL)}
          >
            📺 视频教程
          </button>
        </div>

        <div className="relative">
          <textarea
            id="cookie-input"
            className="textarea textarea-bordered h-28 w-full resize-none focus:border-primary"
            placeholder="请粘贴你的百度教育Cookie...✨"
            value={dialog.cookieText}
            onChange={(e) => dialog.editCookie(e.target.value)}
            autoComplete="off"
            spellCheck={false}
          />
          <StatusBadge dialog={dialog} />
        </div>

        <StatusPanel dialog={dialog} />

        <p className="mt-2 text-sm text-base-content/60">📝 输入Cookie后将自动验证用户信息</p>

        <div className="modal-action border-t border-base-200 pt-4">
          <button
            type="button"
            className={`btn btn-primary min-w-[120px] ${confirmDisabled ? 'btn-disabled' : ''}`}
            disabled={confirmDisabled}
            onClick={dialog.confirm}
          >
            {dialog.verifying ? (
              <>
                <span className="loading loading-spinner loading-xs" />
                验证中...
              </>
            ) : (
              <>
                <UsersIcon className="h-4 w-4" />
                添加账户
              </>
            )}
          </button>
          <button type="button" className="btn btn-ghost" onClick={dialog.cancel}>
            <CrossIcon className="h-4 w-4" />
            取消
          </button>
        </div>
      </div>
      {/* The dimmed backdrop closes the dialog like "取消"; keyboard users have Escape and that button. */}
      <button type="button" className="modal-backdrop" aria-label="关闭对话框" tabIndex={-1} onClick={dialog.cancel} />
    </div>
  );
}
