import { useRef, useState } from 'react';
import { failureReason } from '../lib/bridge';
import { showNotice } from '../lib/notices';
import { saveText } from '../lib/saveText';
import {
  SettingsFileError,
  describeImport,
  readSettingsFile,
  writeSettingsFile,
  type ReadSettings,
  type SettingsSnapshot,
} from '../lib/settingsFile';

export const SETTINGS_FILE_NAME = 'quorvane-settings.json';

interface Props {
  snapshot(): SettingsSnapshot;
  /** Applies an import the worker confirmed. */
  onImport(read: ReadSettings): void;
  cryptoImpl?: Crypto;
}

type Step =
  | { kind: 'closed' }
  | { kind: 'export' }
  | { kind: 'import'; text: string; fileName: string }
  | { kind: 'confirm'; read: ReadSettings; lines: string[] };

// The reason for a refused file is ours to word; anything else is named only by kind.
function refusal(e: unknown): string {
  return e instanceof SettingsFileError ? e.message : '设置文件无法读取';
}

export function SettingsTransfer({ snapshot, onImport, cryptoImpl = globalThis.crypto }: Props) {
  const [step, setStep] = useState<Step>({ kind: 'closed' });
  const [passphrase, setPassphrase] = useState('');
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const close = () => {
    setStep({ kind: 'closed' });
    setPassphrase('');
    setBusy(false);
  };

  const exportNow = async () => {
    setBusy(true);
    let text: string;
    try {
      text = await writeSettingsFile(snapshot(), passphrase, cryptoImpl);
    } catch (e) {
      console.error('导出设置失败:', e instanceof Error ? e.name : typeof e);
      showNotice('导出设置失败');
      setBusy(false);
      return;
    }
    try {
      const saved = await saveText(SETTINGS_FILE_NAME, text, 'application/json');
      if (saved.kind === 'saved') {
        // Said only once the shell has written the file: the worker takes it for a backup.
        showNotice(
          passphrase ? '设置已导出（Cookie已用密码加密）' : '设置已导出（不含Cookie）',
          'success',
          saved.fileName,
        );
        close();
      } else if (saved.kind === 'downloaded') {
        // Nothing tells the page whether the browser kept it.
        showNotice('设置文件已交给浏览器下载，请在下载中确认', 'info');
        close();
      } else {
        // Cancelled: the export step stays, passphrase and all, for another try.
        setBusy(false);
      }
    } catch (e) {
      // The shell says why in its own words (a full disk, a folder it may not write).
      showNotice('导出设置失败', 'error', e instanceof Error ? e.message : failureReason(e));
      setBusy(false);
    }
  };

  const chooseFile = async (file: File | undefined) => {
    if (!file) return;
    try {
      setStep({ kind: 'import', text: await file.text(), fileName: file.name });
    } catch {
      showNotice('导入设置失败: 设置文件无法读取');
    }
  };

  const readNow = async (text: string) => {
    setBusy(true);
    try {
      const read = await readSettingsFile(text, passphrase, cryptoImpl);
      setStep({ kind: 'confirm', read, lines: describeImport(snapshot(), read) });
      setPassphrase('');
    } catch (e) {
      showNotice(`导入设置失败: ${refusal(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const confirm = (read: ReadSettings) => {
    onImport(read);
    close();
  };

  return (
    <>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="btn btn-xs btn-outline" onClick={() => setStep({ kind: 'export' })}>
          导出设置
        </button>
        <button type="button" className="btn btn-xs btn-outline" onClick={() => fileInput.current?.click()}>
          导入设置
        </button>
        <input
          ref={fileInput}
          type="file"
          accept=".json,application/json"
          className="hidden"
          aria-label="选择设置文件"
          onChange={(e) => {
            void chooseFile(e.target.files?.[0]);
            // The same file may be chosen again after a refusal.
            e.target.value = '';
          }}
        />
      </div>

      {step.kind !== 'closed' && (
        <div className="modal modal-open" role="dialog" aria-modal="true" aria-labelledby="settings-transfer-title">
          <div className="modal-box max-w-lg">
            <h3 id="settings-transfer-title" className="mb-4 text-xl font-bold">
              {step.kind === 'export' ? '导出设置' : '导入设置'}
            </h3>

            {step.kind === 'export' && (
              <p className="mb-2 text-sm text-base-content/70">
                导出认领设置、筛选条件和账户名称。设置密码后，账户Cookie将用该密码加密后一并导出；不设密码则不含Cookie。
              </p>
            )}
            {step.kind === 'import' && (
              <p className="mb-2 text-sm break-all text-base-content/70">
                文件: {step.fileName}。若导出时设置了密码，请输入该密码以导入Cookie；留空则只导入设置和账户名称。
              </p>
            )}
            {(step.kind === 'export' || step.kind === 'import') && (
              <>
                <label htmlFor="settings-passphrase" className="text-sm font-medium">
                  密码（可选）
                </label>
                <input
                  id="settings-passphrase"
                  type="password"
                  className="input input-bordered mt-1 w-full"
                  value={passphrase}
                  autoComplete="new-password"
                  onChange={(e) => setPassphrase(e.target.value)}
                />
              </>
            )}

            {step.kind === 'confirm' && (
              <>
                <p className="mb-2 text-sm font-medium">导入将做以下更改:</p>
                {step.lines.length === 0 ? (
                  <p className="text-sm text-base-content/70">与当前设置相同，没有更改</p>
                ) : (
                  <ul className="max-h-64 list-disc overflow-y-auto pl-5 text-sm" data-testid="import-changes">
                    {step.lines.map((line) => (
                      <li key={line} className="break-all">
                        {line}
                      </li>
                    ))}
                  </ul>
                )}
              </>
            )}

            <div className="modal-action border-t border-base-200 pt-4">
              {step.kind === 'export' && (
                <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void exportNow()}>
                  {busy && <span className="loading loading-spinner loading-xs" />}
                  导出
                </button>
              )}
              {step.kind === 'import' && (
                <button
                  type="button"
                  className="btn btn-primary"
                  disabled={busy}
                  onClick={() => void readNow(step.text)}
                >
                  {busy && <span className="loading loading-spinner loading-xs" />}
                  读取
                </button>
              )}
              {step.kind === 'confirm' && (
                <button type="button" className="btn btn-primary" onClick={() => confirm(step.read)}>
                  确认导入
                </button>
              )}
              <button type="button" className="btn btn-ghost" onClick={close}>
                取消
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
