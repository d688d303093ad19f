import { readableDuration } from './duration';
import type { ClaimOutcome, DayFigures, HistoryFilter, HistoryQuery } from './types';

export const HISTORY_PAGE_SIZE = 20;

export const OUTCOME_LABELS: Record<ClaimOutcome, string> = {
  claimed: '已认领',
  refused: '被拒绝',
  failed: '失败',
};

/** What the worker picked in the section's filter row; '' means "all". */
export interface HistoryChoice {
  account: string;
  outcome: '' | ClaimOutcome;
  /** A local date, YYYY-MM-DD, as an `<input type="date">` gives it. */
  date: string;
}

export const NO_CHOICE: HistoryChoice = { account: '', outcome: '', date: '' };

/** The local date of a moment, YYYY-MM-DD: the form the backend's day keys and the date box use. */
export function localDay(when: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())}`;
}

// Local midnight to the next local midnight; built from parts rather than parsed, since
// "YYYY-MM-DD" alone parses as UTC.
function dayRange(day: string): { From: number; To: number } | undefined {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!parts) return undefined;
  const [y, m, d] = parts.slice(1).map(Number);
  return { From: new Date(y, m - 1, d).getTime(), To: new Date(y, m - 1, d + 1).getTime() };
}

/** The rows' filter: every choice the worker made, and nothing for those left open. */
export function rowFilter(choice: HistoryChoice): HistoryFilter {
  const filter: HistoryFilter = { ...dayRange(choice.date) };
  if (choice.account) filter.Account = choice.account;
  if (choice.outcome) filter.Outcome = choice.outcome;
  return filter;
}

export function pageQuery(choice: HistoryChoice, page: number): HistoryQuery {
  return { ...rowFilter(choice), Offset: page * HISTORY_PAGE_SIZE, Limit: HISTORY_PAGE_SIZE };
}

/**
 * The figures' filter is the account alone. The outcome stays out because the totals set
 * claimed, refused and failed side by side, and an outcome filter would zero all but one of
 * them; the date stays out because the hour chart shows the last 24 hours whatever day the
 * rows are filtered to, so the page picks the chosen day out of the per-day figures itself.
 */
export function figuresFilter(choice: HistoryChoice): HistoryFilter {
  return choice.account ? { Account: choice.account } : {};
}

/** Whether the worker has narrowed the rows: an empty answer then means no match, not no history. */
export function isFiltered(choice: HistoryChoice): boolean {
  return Boolean(choice.account || choice.outcome || choice.date);
}

export interface DayTotals {
  itemsClaimed: number;
  refused: number;
  failed: number;
}

/** One day's totals over every account the figures hold. */
export function totalsOf(days: readonly DayFigures[], day: string): DayTotals {
  const totals: DayTotals = { itemsClaimed: 0, refused: 0, failed: 0 };
  for (const d of days) {
    if (d.Day !== day) continue;
    totals.itemsClaimed += d.ItemsClaimed;
    totals.refused += d.Refused;
    totals.failed += d.Failed;
  }
  return totals;
}

/** Account names in the order a Chinese reader looks for them (by pinyin). */
export const byName = (a: string, b: string): number => a.localeCompare(b, 'zh-CN');

/** Newest day first, then by account, so the worker's current day leads; only `day` when given. */
export function sortedDays(days: readonly DayFigures[], day = ''): DayFigures[] {
  return days
    .filter((d) => !day || d.Day === day)
    .sort((a, b) => (a.Day === b.Day ? byName(a.Account, b.Account) : a.Day < b.Day ? 1 : -1));
}

/** The wall-clock part of an RFC 3339 time as the backend wrote it, in its own offset. */
export function shownTime(sentAt: string): string {
  const parts = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})/.exec(sentAt);
  return parts ? `${parts[1]} ${parts[2]}` : sentAt;
}

/** A figure that may be missing (no claims of that kind that day). */
export function shownFigure(value: number | null, digits = 0): string {
  return value === null ? '—' : value.toFixed(digits);
}

/** A span in seconds that may be missing, in the units a worker reads (秒, 分, 小时, 天). */
export function shownSpan(seconds: number | null): string {
  return seconds === null ? '—' : readableDuration(seconds * 1000);
}

/** Hands the text to the browser as a download; for a page without the window's save dialog. */
export function downloadText(fileName: string, text: string, type = 'text/csv;charset=utf-8'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The click has started the download by now; the address is no longer needed.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
