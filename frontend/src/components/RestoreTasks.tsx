import type { RestoreOffer } from '../hooks/useTaskRestore';
import { taskSummaryLine } from '../lib/taskSummary';
import { SectionDivider } from './SectionDivider';

interface Props {
  offers: RestoreOffer[];
  autoRestore: boolean;
  onAutoRestoreChange(on: boolean): void;
  onRestore(): void;
  onDismiss(): void;
}

const STATE_TEXT = { offered: '可恢复', restoring: '恢复中...', restored: '已恢复', refused: '无法恢复' } as const;

/** The tasks that ran when the program last closed, and whether a start brings them back by itself. */
export function RestoreTasks({ offers, autoRestore, onAutoRestoreChange, onRestore, onDismiss }: Props) {
  const startable = offers.some((o) => o.state === 'offered');
  const open = offers.some((o) => o.state !== 'restored');
  return (
    <>
      <SectionDivider title="恢复上次的任务" />
      {offers.length > 0 && (
        <ul className="mb-2 flex flex-col gap-1 text-sm" data-testid="restore-offers">
          {offers.map((o) => (
            <li key={o.task.taskId} data-testid="restore-offer" className="rounded-box bg-base-200 px-3 py-2">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-semibold">{o.accountName}</span>
                <span>{taskSummaryLine({ ...o.task.config, Cookie: '' }, o.task.labelNames)}</span>
                <span className="badge badge-sm">{STATE_TEXT[o.state]}</span>
              </div>
              {o.reason && <div className="text-xs text-error">{o.reason}</div>}
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-wrap items-center gap-4 text-sm">
        {startable && (
          <button type="button" className="btn btn-primary btn-xs" onClick={onRestore}>
            恢复任务
          </button>
        )}
        {open && (
          <button type="button" className="btn btn-ghost btn-xs" onClick={onDismiss}>
            不再恢复
          </button>
        )}
        <label className="flex cursor-pointer items-center gap-2">
          <input
            type="checkbox"
            className="toggle toggle-sm toggle-primary"
            checked={autoRestore}
            onChange={(e) => onAutoRestoreChange(e.target.checked)}
          />
          启动时自动恢复任务
        </label>
      </div>
    </>
  );
}
