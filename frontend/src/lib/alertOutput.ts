import alertSoundUrl from '../assets/alert.wav';
import type { Alert } from './alerts';

export type Permission = 'granted' | 'denied' | 'default' | 'unsupported';

function notificationApi(): typeof Notification | undefined {
  return typeof window.Notification === 'function' ? window.Notification : undefined;
}

export function notificationPermission(): Permission {
  const api = notificationApi();
  return api ? (api.permission as Permission) : 'unsupported';
}

/**
 * Asks once for the permission to show desktop notifications. In the window the shell
 * grants it to the page's own origin only; a browser asks the worker.
 */
export async function askNotificationPermission(): Promise<Permission> {
  const api = notificationApi();
  if (!api) return 'unsupported';
  if (api.permission !== 'default') return api.permission as Permission;
  try {
    return (await api.requestPermission()) as Permission;
  } catch (e) {
    console.warn('请求通知权限失败:', e);
    return notificationPermission();
  }
}

/** Shows one desktop notification; false when it could not be shown. */
export function showDesktopNotification(alert: Alert): boolean {
  const api = notificationApi();
  if (!api || api.permission !== 'granted') return false;
  try {
    // One tag per task and kind: a newer alert of the same kind replaces the older.
    new api(alert.title, { body: alert.body, tag: `${alert.taskId}:${alert.kind}` });
    return true;
  } catch (e) {
    console.warn('显示通知失败:', e);
    return false;
  }
}

/** The short alert sound; a refused play (no audio device, autoplay rules) is only logged. */
export function playAlertSound(): void {
  try {
    const audio = new Audio(alertSoundUrl);
    void audio.play()?.catch((e: unknown) => console.warn('播放提示音失败:', e));
  } catch (e) {
    console.warn('播放提示音失败:', e);
  }
}
