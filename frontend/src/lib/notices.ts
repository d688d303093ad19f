export type NoticeKind = 'error' | 'success' | 'warning' | 'info';

export const NOTICE_LIFETIME_MS = 4000;

export interface Notice {
  id: number;
  message: string;
  kind: NoticeKind;
  detail: string;
}

// Notices are raised from hooks and replies far from any component; they are
// kept here and drawn by <Notices />, which subscribes.
let shown: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function publish(next: readonly Notice[]) {
  shown = next;
  for (const listener of listeners) listener();
}

export function subscribeNotices(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const currentNotices = (): readonly Notice[] => shown;

/** Takes every notice down at once; for a page (or a test) starting afresh. */
export function clearNotices(): void {
  publish([]);
}

/**
 * Shows a message at the bottom-right corner for four seconds. Each notice has a
 * container of its own, so notices shown close together lie over each other.
 * Messages often carry server texts: they are drawn as text, never as markup.
 * `detail`, when given, is a second, smaller line.
 */
export function showNotice(message: string, kind: NoticeKind = 'error', detail = ''): void {
  const id = nextId++;
  publish([...shown, { id, message, kind, detail }]);
  setTimeout(() => publish(shown.filter((n) => n.id !== id)), NOTICE_LIFETIME_MS);
}
