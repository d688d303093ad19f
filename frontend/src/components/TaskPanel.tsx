import type { HealthById } from '../lib/taskPoll';
import type { TaskInfo } from '../lib/types';
import { TaskCard } from './TaskCard';

interface Props {
  tasks: TaskInfo[];
  health?: HealthById;
  onStop(id: string): void;
  onRemove(id: string): void;
  onStopAll(): void;
  revealId?: string;
  onRevealed?(): void;
}

export function TaskPanel({ tasks, health, onStop, onRemove, onStopAll, revealId = '', onRevealed }: Props) {
  if (tasks.length === 0) return null;
  return (
    <section className="mt-6" aria-label="运行中的任务">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-lg font-semibold">运行中的任务</h3>
        <button type="button" className="btn btn-sm btn-error" onClick={onStopAll}>
          停止所有任务
        </button>
      </div>
      <div className="flex flex-col gap-3">
        {tasks.map((t) => (
          <TaskCard
            key={t.id}
            task={t}
            health={health?.get(t.id)}
            onStop={onStop}
            onRemove={onRemove}
            reveal={revealId !== '' && t.id === revealId}
            onRevealed={onRevealed}
          />
        ))}
      </div>
    </section>
  );
}
