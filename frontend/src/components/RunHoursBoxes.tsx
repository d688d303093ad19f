import type { RunHours } from '../lib/runHours';
import { FieldProblem } from './FieldProblem';

interface Props {
  hours: RunHours;
  onChange(hours: RunHours): void;
  /** Why a start would refuse the pair, when it would. */
  problem?: string;
}

/** "运行时段": the daily hours a task claims in; both boxes empty: any hour. */
export function RunHoursBoxes({ hours, onChange, problem }: Props) {
  const invalid = problem !== undefined;
  // An empty box would show the engine's sample time in grey, which reads like a value: it
  // shows "未设置" instead until it is focused, as the time window's boxes do.
  const box = (which: keyof RunHours, label: string) => {
    const empty = hours[which] === '';
    return (
      <span className="group relative">
        <input
          type="time"
          aria-label={label}
          aria-invalid={invalid ? true : undefined}
          aria-describedby={invalid ? 'run-hours-problem' : undefined}
          className={`input input-bordered input-sm w-28 ${invalid ? 'input-error' : ''} ${
            empty ? 'text-transparent focus:text-base-content' : ''
          }`}
          value={hours[which]}
          onChange={(e) => onChange({ ...hours, [which]: e.target.value })}
        />
        {empty && (
          <span
            aria-hidden="true"
            data-testid={`${which}-unset`}
            className="pointer-events-none absolute inset-y-0 left-3 flex items-center text-sm text-base-content/50 group-focus-within:hidden"
          >
            未设置
          </span>
        )}
      </span>
    );
  };
  return (
    <div className="mt-3">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm font-medium">运行时段：</span>
        <div className="flex items-center gap-2">
          {box('from', '运行开始时间')}
          <span className="text-sm">至</span>
          {box('until', '运行结束时间')}
          <button
            type="button"
            className="btn btn-ghost btn-xs"
            disabled={hours.from === '' && hours.until === ''}
            onClick={() => onChange({ from: '', until: '' })}
          >
            不限
          </button>
        </div>
      </div>
      <FieldProblem id="run-hours-problem" text={problem} className="mt-1 text-right" />
    </div>
  );
}
