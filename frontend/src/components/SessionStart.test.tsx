import { fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, noticeDetails, noticeTexts, renderApp, useFakeClock } from '../../test/renderApp';

const toggle = () => screen.queryByLabelText('开机自动启动') as HTMLInputElement | null;

/** The shell's switch, its state kept as a desktop would; `refuse` makes its writes fail. */
function installSessionStart(initially: boolean, refuse?: unknown) {
  const state = { on: initially };
  const startsWithSession = vi.fn(async () => state.on);
  const setStartsWithSession = vi.fn(async (on: boolean) => {
    if (refuse !== undefined) throw refuse;
    state.on = on;
    return state.on;
  });
  window.quorvane = { ...window.quorvane!, startsWithSession, setStartsWithSession };
  return { state, startsWithSession, setStartsWithSession };
}

describe('开机自动启动', () => {
  beforeEach(useFakeClock);
  afterEach(() => vi.useRealTimers());

  it.each([true, false])('shows the state the shell reads (%s)', async (on) => {
    await renderApp(() => installSessionStart(on));
    expect(toggle()?.checked).toBe(on);
    expect(toggle()?.disabled).toBe(false);
  });

  it('turns the start on and off through the shell', async () => {
    let shell!: ReturnType<typeof installSessionStart>;
    await renderApp(() => {
      shell = installSessionStart(false);
    });
    fireEvent.click(toggle()!);
    await advance();
    expect(shell.setStartsWithSession).toHaveBeenLastCalledWith(true);
    expect(shell.state.on).toBe(true);
    expect(toggle()!.checked).toBe(true);
    fireEvent.click(toggle()!);
    await advance();
    expect(shell.setStartsWithSession).toHaveBeenLastCalledWith(false);
    expect(toggle()!.checked).toBe(false);
    expect(noticeTexts()).toEqual([]);
  });

  it('says a failed switch failed, with the shell reason, and keeps the state it had', async () => {
    await renderApp(() => installSessionStart(false, 'cannot create autostart: Permission denied'));
    fireEvent.click(toggle()!);
    await advance();
    expect(noticeTexts()).toEqual(['开启开机自动启动失败']);
    expect(noticeDetails()).toEqual(['cannot create autostart: Permission denied']);
    expect(toggle()!.checked).toBe(false);
    expect(toggle()!.disabled).toBe(false);
  });

  it('says when the state cannot be read, and offers no switch to flip blind', async () => {
    await renderApp(() => {
      const shell = installSessionStart(false);
      shell.startsWithSession.mockRejectedValue('cannot read autostart: Permission denied');
    });
    expect(toggle()!.disabled).toBe(true);
    expect(screen.getByRole('status').textContent).toBe(
      '无法读取开机自动启动状态：cannot read autostart: Permission denied',
    );
  });

  it('is not offered where the shell cannot start the program (a plain browser)', async () => {
    await renderApp();
    expect(toggle()).toBeNull();
  });
});
