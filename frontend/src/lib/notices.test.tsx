import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Notices } from '../components/Notices';
import { NOTICE_LIFETIME_MS, showNotice as raise, type NoticeKind } from './notices';

// Notices are drawn by React: each is raised, and the clock moved, inside act.
const showNotice = (message: string, kind?: NoticeKind, detail?: string) => act(() => raise(message, kind, detail));
const advanceTimersByTime = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

const containers = () => Array.from(document.body.querySelectorAll(':scope > .toast'));

describe('notices', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(<Notices />);
  });
  afterEach(() => vi.useRealTimers());

  it('shows a server message literally, never as markup', () => {
    const message = '<img src=x onerror="alert(1)"><b>粗体</b> & 更多';
    showNotice(message);
    const alert = document.body.querySelector('.toast .alert')!;
    expect(alert.textContent).toBe(message);
    expect(alert.querySelector('img, b')).toBeNull();
  });

  it('puts a reason on a second, smaller line, also as text', () => {
    showNotice('启动失败: 网络连接失败', 'error', '<b>HTTP 500</b>');
    showNotice('账户已删除', 'success');
    const [withReason, without] = Array.from(document.body.querySelectorAll('.toast .alert'));
    expect(withReason.querySelector('[data-notice-text]')!.textContent).toBe('启动失败: 网络连接失败');
    const reason = withReason.querySelector('[data-notice-detail]')!;
    expect(reason.textContent).toBe('<b>HTTP 500</b>');
    expect(reason.classList.contains('text-xs')).toBe(true);
    expect(reason.querySelector('b')).toBeNull();
    expect(without.querySelector('[data-notice-detail]')).toBeNull();
  });

  it.each([
    [undefined, 'alert-error'],
    ['error', 'alert-error'],
    ['success', 'alert-success'],
    ['warning', 'alert-warning'],
    ['info', 'alert-info'],
  ] as const)('kind %s draws an %s box at the bottom-right corner', (kind, cls) => {
    showNotice('消息', kind);
    const [container] = containers();
    expect(container.className).toBe('toast toast-end z-50');
    expect(container.parentNode).toBe(document.body);
    expect(container.querySelector('.alert')!.classList.contains(cls)).toBe(true);
    expect(container.querySelector('svg')).not.toBeNull();
  });

  it('gives each notice its own container and removes each 4000 ms after it was shown', () => {
    showNotice('first');
    advanceTimersByTime(3000);
    showNotice('second');
    expect(containers().map((c) => c.textContent)).toEqual(['first', 'second']);

    advanceTimersByTime(NOTICE_LIFETIME_MS - 3000 - 1);
    expect(containers()).toHaveLength(2);
    advanceTimersByTime(1);
    expect(containers().map((c) => c.textContent)).toEqual(['second']);

    advanceTimersByTime(2999);
    expect(containers()).toHaveLength(1);
    advanceTimersByTime(1);
    expect(containers()).toHaveLength(0);
  });

  it('does not fail when its container was already taken out of the page', () => {
    showNotice('gone');
    containers()[0].remove();
    expect(() => advanceTimersByTime(NOTICE_LIFETIME_MS)).not.toThrow();
    expect(containers()).toHaveLength(0);
  });
});
