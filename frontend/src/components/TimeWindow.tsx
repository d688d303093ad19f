import { FieldProblem } from './FieldProblem';
import { SectionDivider } from './SectionDivider';

interface Props {
  start: string;
  end: string;
  onStartChange(value: string): void;
  onEndChange(value: string): void;
  onResetToday(): void;
  /** Why a start would refuse the window, when it would. */
  problem?: string;
}

interface BoundProps {
  title: string;
  placeholder: string;
  value: string;
  onChange(value: string): void;
  invalid: boolean;
  withSeconds?: boolean;
}

/**
 * One bound with its title in the box. An empty box would show the engine's
 * sample date in grey, which reads like a value: it shows "不限" instead until
 * it is focused.
 */
function WindowBound({ title, placeholder, value, onChange, invalid, withSeconds }: BoundProps) {
  const empty = value === '';
  return (
    <label className={`input input-sm group w-full ${invalid ? 'input-error' : ''}`}>
      <span className="label">{title}</span>
      <span className="relative min-w-0 flex-1">
        <input
          type="datetime-local"
          aria-label={placeholder}
          placeholder={placeholder}
          aria-invalid={invalid ? true : undefined}
          aria-describedby={invalid ? 'window-problem' : undefined}
          step={withSeconds ? 1 : undefined}
          className={`w-full ${empty ? 'opacity-0 focus:opacity-100' : ''}`}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        {empty && (
          <span
            aria-hidden="true"
            className="pointer-events-none absolute inset-y-0 left-0 flex items-center text-base-content/50 group-focus-within:hidden"
          >
            不限
          </span>
        )}
      </span>
    </label>
  );
}

export function TimeWindow({ start, end, onStartChange, onEndChange, onResetToday, problem }: Props) {
  return (
    <>
      <SectionDivider title="📅 发布时间过滤" />
      <div className="grid grid-cols-1 gap-2 lg:grid-cols-3">
        <WindowBound title="开始" placeholder="开始时间" value={start} onChange={onStartChange} invalid={!!problem} />
        {/* Seconds, so that "重置为今天" can end the window at 23:59:59. */}
        <WindowBound
          title="结束"
          placeholder="结束时间"
          value={end}
          onChange={onEndChange}
          invalid={!!problem}
          withSeconds
        />
        <button type="button" className="btn btn-outline btn-sm w-full" onClick={onResetToday}>
          重置为今天
        </button>
      </div>
      <FieldProblem id="window-problem" text={problem} className="mt-1 text-right" />
    </>
  );
}
