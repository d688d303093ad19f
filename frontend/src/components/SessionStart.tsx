import { useEffect, useState } from 'react';
import { failureReason, shellSessionStart } from '../lib/bridge';
import { showNotice } from '../lib/notices';
import { SectionDivider } from './SectionDivider';

type State =
  { kind: 'asking' } | { kind: 'known'; on: boolean; busy: boolean } | { kind: 'unreadable'; reason: string };

// The shell's own words for why (a folder it may not write); an Error of the page's own is its message.
const reasonOf = (e: unknown) => (e instanceof Error ? e.message : failureReason(e));

/**
 * "开机自动启动": whether the program starts with the worker's desktop session, as the
 * shell reads it. Shown only in the window, whose shell can start the program.
 */
export function SessionStart() {
  const [shell] = useState(shellSessionStart);
  const [state, setState] = useState<State>({ kind: 'asking' });

  useEffect(() => {
    if (!shell) return;
    let current = true;
    shell.read().then(
      (on) => current && setState({ kind: 'known', on, busy: false }),
      (e: unknown) => current && setState({ kind: 'unreadable', reason: reasonOf(e) }),
    );
    return () => {
      current = false;
    };
  }, [shell]);

  if (!shell) return null;

  const change = async (on: boolean) => {
    if (state.kind !== 'known') return;
    const before = state.on;
    setState({ kind: 'known', on: before, busy: true });
    try {
      setState({ kind: 'known', on: await shell.set(on), busy: false });
    } catch (e) {
      // The switch stays where it was: nothing changed that the page knows of.
      showNotice(on ? '开启开机自动启动失败' : '关闭开机自动启动失败', 'error', reasonOf(e));
      setState({ kind: 'known', on: before, busy: false });
    }
  };

  return (
    <>
      <SectionDivider title="🖥️ 启动" />
      <div className="flex flex-wrap items-center gap-6 text-sm">
        <label className="flex cursor-pointer items-center gap-2">
          <input
            type="checkbox"
            className="toggle toggle-sm toggle-primary"
            checked={state.kind === 'known' && state.on}
            disabled={state.kind !== 'known' || state.busy}
            onChange={(e) => void change(e.target.checked)}
          />
          开机自动启动
        </label>
        {state.kind === 'unreadable' && (
          <span className="text-error" role="status">
            无法读取开机自动启动状态{state.reason ? `：${state.reason}` : ''}
          </span>
        )}
      </div>
    </>
  );
}
