import { useEffect, useRef } from 'react';
import { healthLines, isStalled, type CardLine } from '../lib/taskHealth';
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
  return (
    <div
      ref={card}
      className={`card bg-base-100 shadow-sm ${stalled ? 'border border-warning' : ''}`}
      data-testid="task-card"
      data-state={stalled ? 'stalled' : undefined}
    >
      <div className="card-body p-4">
        <div className="flex items-start justify-between gap-2">
          <div className="min-w-0">
            <h4 className="card-title truncate text-sm">{task.accountName}</h4>
            <p className="text-xs text-base-content/60">任务ID: {shortTaskId(task.id)}</p>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {status.IsActive ? (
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
          {status.LastError && <div className="text-error">最后错误: {status.LastError}</div>}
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
