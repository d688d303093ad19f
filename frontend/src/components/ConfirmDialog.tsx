import { useId } from 'react';
import { useEscapeKey } from '../hooks/useEscapeKey';

interface Props {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm(): void;
  onCancel(): void;
}

/**
 * A question before something that cannot be undone. The safe answer has the
 * focus, so Enter does not destroy; Escape, the backdrop and "取消" all cancel.
 */
export function ConfirmDialog({ title, message, confirmLabel, onConfirm, onCancel }: Props) {
  const titleId = useId();
  const messageId = useId();
  useEscapeKey(true, onCancel);
  return (
    <div
      className="modal modal-open"
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={messageId}
    >
      <div className="modal-box max-w-sm">
        <h3 id={titleId} className="text-lg font-bold">
          {title}
        </h3>
        <p id={messageId} className="py-3 text-sm break-words">
          {message}
        </p>
        <div className="modal-action mt-2">
          <button type="button" className="btn btn-error btn-sm" onClick={onConfirm}>
            {confirmLabel}
          </button>
          {/* eslint-disable-next-line jsx-a11y/no-autofocus -- the safe answer takes the focus */}
          <button type="button" className="btn btn-ghost btn-sm" autoFocus onClick={onCancel}>
            取消
          </button>
        </div>
      </div>
      <button type="button" className="modal-backdrop" aria-label="关闭对话框" tabIndex={-1} onClick={onCancel} />
    </div>
  );
}
