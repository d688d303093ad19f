import type { FieldProblems, IntervalUnit } from '../lib/claimSettings';
import { FieldProblem } from './FieldProblem';
import { SectionDivider } from './SectionDivider';

interface Props {
  limitText: string;
  onLimitChange(text: string): void;
  intervalText: string;
  onIntervalChange(text: string): void;
  unit: IntervalUnit;
  onUnitChange(unit: IntervalUnit): void;
  throttleBackoff: boolean;
  onThrottleBackoffChange(on: boolean): void;
  problems: FieldProblems;
}

// The bounds only guide the step arrows; typed values are sent as they are.
const INTERVAL_BOUNDS: Record<IntervalUnit, { min: number; max: number; step: number }> = {
  seconds: { min: 0.1, max: 60, step: 0.1 },
  milliseconds: { min: 10, max: 60000, step: 10 },
};

export function ClaimPace(p: Props) {
  const bounds = INTERVAL_BOUNDS[p.unit];
  return (
    <>
      <SectionDivider title="⚙️ 自动认领设置" />
      <div className="space-y-3">
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="claim-limit" className="text-sm font-medium">
            认领上限：
          </label>
          <div className="flex items-center gap-2">
            {/* Beside the box, so that the rows below do not move while typing. */}
            <FieldProblem id="claim-limit-problem" text={p.problems.limit} />
            <input
              id="claim-limit"
              type="number"
              className={`input input-bordered w-24 text-center ${p.problems.limit ? 'input-error' : ''}`}
              aria-invalid={p.problems.limit ? true : undefined}
              aria-describedby={p.problems.limit ? 'claim-limit-problem' : undefined}
              min={1}
              max={1000}
              value={p.limitText}
              onChange={(e) => p.onLimitChange(e.target.value)}
            />
            <span className="text-sm">个</span>
          </div>
        </div>
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="claim-interval" className="text-sm font-medium">
            轮询间隔：
          </label>
          <div className="flex items-center gap-2">
            <FieldProblem id="claim-interval-problem" text={p.problems.interval} />
            <input
              id="claim-interval"
              type="number"
              className={`input input-bordered w-24 text-center ${p.problems.interval ? 'input-error' : ''}`}
              aria-invalid={p.problems.interval ? true : undefined}
              aria-describedby={p.problems.interval ? 'claim-interval-problem' : undefined}
              min={bounds.min}
              max={bounds.max}
              step={bounds.step}
              value={p.intervalText}
              onChange={(e) => p.onIntervalChange(e.target.value)}
            />
            <select
              aria-label="间隔单位"
              className="select select-bordered select-sm w-18"
              value={p.unit}
              onChange={(e) => p.onUnitChange(e.target.value as IntervalUnit)}
            >
              <option value="seconds">秒</option>
              <option value="milliseconds">毫秒</option>
            </select>
          </div>
        </div>
        <label className="flex cursor-pointer items-center justify-between gap-2">
          <span className="text-sm font-medium">平台限速 (429/503) 时暂停请求：</span>
          <input
            type="checkbox"
            className="toggle toggle-sm toggle-primary"
            checked={p.throttleBackoff}
            onChange={(e) => p.onThrottleBackoffChange(e.target.checked)}
          />
        </label>
      </div>
    </>
  );
}
