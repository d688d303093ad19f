import { SectionDivider } from './SectionDivider';

interface Props {
  start: string;
  end: string;
  onStartChange(value: string): void;
  onEndChange(value: string): void;
  onResetToday(): void;
}

export function TimeWindow({ start, end, onStartChange, onEndChange, onResetToday }: Props) {
  return (
    <>
      <SectionDivider title="📅 发布时间过滤" />
      <div className="grid grid-cols-1 gap-2 lg:grid-cols-3">
        <input
          type="datetime-local"
          aria-label="开始时间"
          placeholder="开始时间"
          className="input input-bordered input-sm w-full"
          value={start}
          onChange={(e) => onStartChange(e.target.value)}
        />
        <input
          type="datetime-local"
          aria-label="结束时间"
          placeholder="结束时间"
          // Seconds, so that "重置为今天" can end the window at 23:59:59.
          step={1}
          className="input input-bordered input-sm w-full"
          value={end}
          onChange={(e) => onEndChange(e.target.value)}
        />
        <button type="button" className="btn btn-outline btn-sm w-full" onClick={onResetToday}>
          重置为今天
        </button>
      </div>
    </>
  );
}
