import type { AlertSwitches as Switches } from '../lib/alertSwitches';
import { SectionDivider } from './SectionDivider';

interface Props {
  switches: Switches;
  onChange(next: Switches): void;
}

/** When a task claims, stops at its limit, stalls or loses its login: how the worker hears of it. */
export function AlertSwitches({ switches, onChange }: Props) {
  return (
    <>
      <SectionDivider title="🔔 提醒" />
      <div className="flex flex-wrap items-center gap-6 text-sm">
        <label className="flex cursor-pointer items-center gap-2">
          <input
            type="checkbox"
            className="toggle toggle-sm toggle-primary"
            checked={switches.notify}
            onChange={(e) => onChange({ ...switches, notify: e.target.checked })}
          />
          桌面通知
        </label>
        <label className="flex cursor-pointer items-center gap-2">
          <input
            type="checkbox"
            className="toggle toggle-sm toggle-primary"
            checked={switches.sound}
            onChange={(e) => onChange({ ...switches, sound: e.target.checked })}
          />
          提示音
        </label>
      </div>
    </>
  );
}
