import { LABEL_COLUMNS, groupEntries, type Choices } from '../lib/claimSettings';
import type { LabelGroup } from '../lib/types';

interface Props {
  loading: boolean;
  groups: LabelGroup[];
  choices: Choices;
  onChange(choices: Choices): void;
}

export function LabelSelects({ loading, groups, choices, onChange }: Props) {
  if (loading) {
    return (
      <div className="flex items-center justify-center gap-2">
        <span className="loading loading-spinner loading-sm" />
        <span className="text-sm">加载筛选数据中...</span>
      </div>
    );
  }
  if (groups.length === 0) return null;
  return (
    <div className="grid grid-cols-3 gap-2">
      {LABEL_COLUMNS.map(({ group, key, title }) => (
        <div key={key}>
          <label htmlFor={`label-${key}`} className="mb-1 block text-xs">
            {title}
          </label>
          <select
            id={`label-${key}`}
            className="select select-bordered select-sm w-full"
            value={choices[key]}
            onChange={(e) => onChange({ ...choices, [key]: e.target.value })}
          >
            {groupEntries(groups, group).map((entry, i) => (
              // Names may repeat within a group; position keeps the keys apart.
              <option key={`${i}-${entry.id}`} value={entry.name}>
                {entry.name}
              </option>
            ))}
          </select>
        </div>
      ))}
    </div>
  );
}
