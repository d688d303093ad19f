import { useCallback, useEffect, useRef, useState } from 'react';
import { alertsOf, type SeenTask } from '../lib/alerts';
import {
  askNotificationPermission,
  notificationPermission,
  playAlertSound,
  showDesktopNotification,
  type Permission,
} from '../lib/alertOutput';
import { readAlertSwitches, writeAlertSwitches, type AlertSwitches } from '../lib/alertSwitches';
import { showNotice } from '../lib/notices';
import type { TaskInfo } from '../lib/types';
import type { HealthById } from '../lib/taskPoll';
import { useLatest } from './useLatest';

export const NOTIFY_REFUSED_NOTICE = '桌面通知未获允许，提醒只在卡片上显示';
export const NOTIFY_UNSUPPORTED_NOTICE = '当前环境不支持桌面通知，提醒只在卡片上显示';

/**
 * The alerts of the task poll: a claim, a stop at the limit, a stall, an expired
 * login, each once when it turns true, as a desktop notification and a short
 * sound when the worker has switched them on.
 */
export function useAlerts(tasks: readonly TaskInfo[], health: HealthById) {
  const [switches, setSwitches] = useState<AlertSwitches>(readAlertSwitches);
  const switchesRef = useLatest(switches);
  const seen = useRef<ReadonlyMap<string, SeenTask>>(new Map());
  // The worker hears once, not at every alert, that notifications cannot be shown.
  const toldWhyNot = useRef(false);

  const tellWhyNot = useCallback((permission: Permission) => {
    if (permission === 'granted' || permission === 'default' || toldWhyNot.current) return;
    toldWhyNot.current = true;
    showNotice(permission === 'unsupported' ? NOTIFY_UNSUPPORTED_NOTICE : NOTIFY_REFUSED_NOTICE, 'warning');
  }, []);

  const askPermission = useCallback(async () => tellWhyNot(await askNotificationPermission()), [tellWhyNot]);

  // Switched on in an earlier session: the permission may need asking again (the
  // window does not keep it across runs).
  useEffect(() => {
    if (switchesRef.current.notify) void askPermission();
  }, [askPermission, switchesRef]);

  useEffect(() => {
    const { seen: next, alerts } = alertsOf(seen.current, tasks, health);
    seen.current = next;
    if (alerts.length === 0) return;
    const { notify, sound } = switchesRef.current;
    if (notify) {
      for (const alert of alerts) {
        if (!showDesktopNotification(alert)) tellWhyNot(notificationPermission());
      }
    }
    if (sound) playAlertSound();
  }, [tasks, health, switchesRef, tellWhyNot]);

  const change = useCallback(
    (next: AlertSwitches) => {
      setSwitches(next);
      writeAlertSwitches(next);
      if (next.notify && !switchesRef.current.notify) void askPermission();
    },
    [askPermission, switchesRef],
  );

  return { switches, change };
}
