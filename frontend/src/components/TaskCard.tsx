import { useEffect, useRef } from 'react';
import { errorReason } from '../lib/errorReason';
import { healthLines, isStalled, type CardLine } from '../lib/taskHealth';
import { taskLabelNames, taskSummaryLine } from '../lib/taskSummary';
import type { TaskHealthInfo, TaskInfo } from '../lib/types';

interface Props {
  task: TaskInfo;
  /** The task's health from the latest poll; no extra lines without it. */
  health?: TaskHealthInfo;
  onStop(id: string): void;
  onRemove(id: string): void;
  /** Set on the card of a task just started: it scrolls into view once, then reports it. */
  reveal?: boolean;
  onRevealed?(): void;
}

export function shortTaskId(id: string): string {
  return `${Array.from(id).slice(0, 8).join('')}...`;
}

/**
 * "最后错误: " and a short reason when the text is a technical one, with the
 * backend's own text under it for whoever diagnoses: small, one line, whole in
 * the tooltip. A text with no known reason (the platform's own words) stands alone.
 */
function LastErrorLines({ text }: { text: string }) {
  const reason = errorReason(text);
  if (!reason) return <div className="text-error">最后错误: {text}</div>;
  return (
    <div data-testid="task-error">
      <div className="text-error">最后错误: {reason}</div>
      <div className="truncate text-[0.7rem] text-base-content/60" title={text}>
        {text}
      </div>
    </div>
  );
}

const TONE: Record<CardLine['tone'], string> = { plain: '', warning: 'text-warning', error: 'text-error' };

export function TaskCard({ task, health, onStop, onRemove, reveal = false, onRevealed }: Props) {
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!reveal) return;
    // Optional call: jsdom, where the page tests run, has no scrolling.
    card.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
    onRevealed?.();
  }, [reveal, onRevealed]);
  const status = task.status ?? { IsActive: false, SuccessfulClaims: 0, LastError: '' };
  const stalled = isStalled(task, health);
  const summary = taskSummaryLine(task.config, taskLabelNames(task.id));
  return (
    <div
      ref={card}
      // The edge: in the dark theme the shadow does not part the card from the panel.
      className={`card border bg-base-100 shadow-sm ${stalled ? 'border-warning' : 'border-base-content/10'}`}
      data-testid="task-card"
      data-state={stalled ? 'stalled' : undefined}
    >
      <div className="card-body p-4">
        <div className="flex items-start justify-between gap-2">
          <div className="min-w-0">
            <h4 className="card-title truncate text-sm">{task.accountName}</h4>
            <p className="text-xs text-base-content/60">任务ID: {shortTaskId(task.id)}</p>
            {summary && (
              <p className="truncate text-xs text-base-content/70" title={summary} data-testid="task-summary">
                {summary}
              </p>
            )}
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {status.IsActive && stalled ? (
              <span className="badge badge-warning">已停滞</span>
            ) : status.IsActive && health?.Resting ? (
              <span className="badge badge-info">休息中</span>
            ) : status.IsActive ? (
              <span className="badge badge-success">运行中</span>
            ) : (
              <span className="badge badge-error">已停止</span>
            )}
            <button
              type="button"
              className="btn btn-xs btn-error"
              disabled={!status.IsActive}
              onClick={() => onStop(task.id)}
            >
              停止
            </button>
            {!status.IsActive && (
              <button type="button" className="btn btn-xs btn-outline" onClick={() => onRemove(task.id)}>
                移除
              </button>
            )}
          </div>
        </div>
        <div className="mt-2 text-xs">
          <div>成功认领: {status.SuccessfulClaims}</div>
          {status.LastError && <LastErrorLines text={status.LastError} />}
          {healthLines(task, health).map((line) => (
            <div key={line.key} className={TONE[line.tone]} data-testid={`card-${line.key}`}>
              {line.text}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
