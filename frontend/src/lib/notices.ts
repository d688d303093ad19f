export type NoticeKind = 'error' | 'success' | 'warning' | 'info';

export const NOTICE_LIFETIME_MS = 4000;

const SVG_NS = 'http://www.w3.org/2000/svg';

// Spelled out whole so the style sheet build finds them.
const ALERT_CLASS: Record<NoticeKind, string> = {
  error: 'alert-error',
  success: 'alert-success',
  warning: 'alert-warning',
  info: 'alert-info',
};

// Circle plus the mark that tells the kind apart.
const ICON_PATHS: Record<NoticeKind, string> = {
  error: 'M10 14l2-2m0 0l2-2m-2 2l-2-2m2 2l2 2m7-2a9 9 0 11-18 0 9 9 0 0118 0z',
  success: 'M9 12l2 2 4-4m6 2a9 9 0 11-18 0 9 9 0 0118 0z',
  warning: 'M13 16h-1v-4h-1m1-4h.01M21 12a9 9 0 11-18 0 9 9 0 0118 0z',
  info: 'M13 16h-1v-4h-1m1-4h.01M21 12a9 9 0 11-18 0 9 9 0 0118 0z',
};

function icon(kind: NoticeKind): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'h-6 w-6 shrink-0 stroke-current');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('stroke-linecap', 'round');
  path.setAttribute('stroke-linejoin', 'round');
  path.setAttribute('stroke-width', '2');
  path.setAttribute('d', ICON_PATHS[kind]);
  svg.appendChild(path);
  return svg;
}

/**
 * Shows a message at the bottom-right corner for four seconds. Each notice has a
 * container of its own, so notices shown close together lie over each other.
 * Messages often carry server texts: they go in as text, never as markup.
 * `detail`, when given, is a second, smaller line.
 */
export function showNotice(message: string, kind: NoticeKind = 'error', detail = ''): void {
  const container = document.createElement('div');
  container.className = 'toast toast-end z-50';

  const alert = document.createElement('div');
  alert.className =
    `alert ${ALERT_CLASS[kind]} transition-all duration-250 ease-out starting:opacity-0 starting:scale-90`;
  alert.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  alert.appendChild(icon(kind));
  const body = document.createElement('div');
  const text = document.createElement('span');
  text.dataset.noticeText = '';
  text.textContent = message;
  body.appendChild(text);
  // The reason behind a failure, under the message in smaller type: the
  // message stays what the worker knows, the reason helps whoever diagnoses.
  if (detail) {
    const reason = document.createElement('span');
    reason.dataset.noticeDetail = '';
    reason.className = 'block text-xs opacity-80 break-all';
    reason.textContent = detail;
    body.appendChild(reason);
  }
  alert.appendChild(body);

  container.appendChild(alert);
  document.body.appendChild(container);

  setTimeout(() => {
    if (container.parentNode === document.body) container.remove();
  }, NOTICE_LIFETIME_MS);
}
