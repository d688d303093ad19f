// The daily hours a task claims in: two local HH:MM times, the end before the start when they
// run across midnight. Kept in local storage on this machine, beside the other claim settings.

export const RUN_HOURS_KEY = 'claimRunHours';

export interface RunHours {
  /** "HH:MM", or "" when unset; both unset: the task runs at any hour. */
  from: string;
  until: string;
}

export const NO_RUN_HOURS: RunHours = { from: '', until: '' };

export const RUN_HOURS_INCOMPLETE = '运行时段需同时填写开始和结束时间';
export const RUN_HOURS_EMPTY = '运行时段的开始和结束不能相同';

const CLOCK_TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

// A time box may hand back seconds ("08:30:00") where the browser shows them; the backend reads
// HH:MM only.
function clockTime(value: string): string {
  const minutes = value.slice(0, 5);
  return CLOCK_TIME.test(minutes) ? minutes : '';
}

export function readRunHours(): RunHours {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(RUN_HOURS_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return NO_RUN_HOURS;
    const { from, until } = parsed as Record<string, unknown>;
    return {
      from: typeof from === 'string' ? clockTime(from) : '',
      until: typeof until === 'string' ? clockTime(until) : '',
    };
  } catch {
    return NO_RUN_HOURS;
  }
}

export function writeRunHours(hours: RunHours): void {
  try {
    window.localStorage.setItem(RUN_HOURS_KEY, JSON.stringify(hours));
  } catch (e) {
    console.error('保存设置失败:', RUN_HOURS_KEY, e instanceof Error ? e.name : e);
  }
}

/** Why a start would refuse the pair, in the worker's words; undefined when it is fine. */
export function runHoursProblem(hours: RunHours): string | undefined {
  const from = clockTime(hours.from);
  const until = clockTime(hours.until);
  if (from === '' && until === '') return undefined;
  if (from === '' || until === '') return RUN_HOURS_INCOMPLETE;
  // The backend would run such a pair all day, which is not what anyone types it for.
  if (from === until) return RUN_HOURS_EMPTY;
  return undefined;
}

/** The members a start sends: none without hours. */
export function runHoursConfig(hours: RunHours): { RunFrom?: string; RunUntil?: string } {
  const from = clockTime(hours.from);
  const until = clockTime(hours.until);
  return from && until ? { RunFrom: from, RunUntil: until } : {};
}

/** The summary's line, or null without hours. */
export function runHoursLine(hours: RunHours): string | null {
  const from = clockTime(hours.from);
  const until = clockTime(hours.until);
  if (!from && !until) return null;
  const across = from && until && until < from ? '（跨午夜）' : '';
  return `运行时段: ${from || '未填'} 至 ${until || '未填'}${across}`;
}
