import { useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { currentNotices, subscribeNotices, type Notice, type NoticeKind } from '../lib/notices';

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

/**
 * One notice in a container of its own at the end of the body. The container
 * is taken out with a guard rather than left to React, since a page script may
 * already have removed it.
 */
function NoticeBox({ notice }: { notice: Notice }) {
  const [container] = useState(() => {
    const el = document.createElement('div');
    el.className = 'toast toast-end z-50';
    return el;
  });
  useLayoutEffect(() => {
    document.body.appendChild(container);
    return () => {
      if (container.parentNode === document.body) container.remove();
    };
  }, [container]);

  const { kind, message, detail } = notice;
  return createPortal(
    <div
      className={`alert ${ALERT_CLASS[kind]} transition-all duration-250 ease-out starting:opacity-0 starting:scale-90`}
      role={kind === 'error' ? 'alert' : 'status'}
    >
      <svg className="h-6 w-6 shrink-0 stroke-current" fill="none" viewBox="0 0 24 24" aria-hidden="true">
        <path strokeLinecap="round" strokeLinejoin="round" strokeWidth={2} d={ICON_PATHS[kind]} />
      </svg>
      <div>
        <span data-notice-text="">{message}</span>
        {/* The reason behind a failure, under the message in smaller type: the
            message stays what the worker knows, the reason helps whoever diagnoses. */}
        {detail && (
          <span data-notice-detail="" className="block text-xs opacity-80 break-all">
            {detail}
          </span>
        )}
      </div>
    </div>,
    container,
  );
}

/** Draws every notice shown by showNotice, each for its four seconds. */
export function Notices() {
  const notices = useSyncExternalStore(subscribeNotices, currentNotices);
  return (
    <>
      {notices.map((n) => (
        <NoticeBox key={n.id} notice={n} />
      ))}
    </>
  );
}
