// The worker's alert switches and the back-off switch, kept in local storage on this
// machine only (a settings file carries neither: they belong to the desk, not the account).

export const NOTIFY_KEY = 'alertNotifications';
export const SOUND_KEY = 'alertSound';
export const BACKOFF_KEY = 'throttleBackoff';

export interface AlertSwitches {
  notify: boolean;
  sound: boolean;
}

function readFlag(key: string, fallback: boolean): boolean {
  try {
    const value = window.localStorage.getItem(key);
    return value === null ? fallback : value === '1';
  } catch {
    return fallback;
  }
}

function writeFlag(key: string, on: boolean): void {
  try {
    window.localStorage.setItem(key, on ? '1' : '0');
  } catch (e) {
    console.error('保存设置失败:', key, e);
  }
}

// Off until the worker turns them on: a desktop notification needs the worker's
// permission, and a sound nobody asked for is a nuisance.
export function readAlertSwitches(): AlertSwitches {
  return { notify: readFlag(NOTIFY_KEY, false), sound: readFlag(SOUND_KEY, false) };
}

export function writeAlertSwitches(switches: AlertSwitches): void {
  writeFlag(NOTIFY_KEY, switches.notify);
  writeFlag(SOUND_KEY, switches.sound);
}

/** On unless the worker turned it off: waiting is what the platform asks for with 429 and 503. */
export const readThrottleBackoff = () => readFlag(BACKOFF_KEY, true);
export const writeThrottleBackoff = (on: boolean) => writeFlag(BACKOFF_KEY, on);
