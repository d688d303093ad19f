import type { TaskType } from '../lib/types';

interface Props {
  value: TaskType;
  onChange(type: TaskType): void;
}

export function TaskTypeSelect({ value, onChange }: Props) {
  return (
    <div>
      <label htmlFor="task-type" className="mb-1 block text-sm font-medium">
        任务类型
      </label>
      <select
        id="task-type"
        className="select select-bordered select-sm w-full"
        value={value}
        onChange={(e) => onChange(e.target.value as TaskType)}
      >
        <option value="audittask">审核</option>
        <option value="producetask">生产</option>
      </select>
    </div>
  );
}
