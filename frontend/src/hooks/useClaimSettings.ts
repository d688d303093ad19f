import { useCallback, useEffect, useRef, useState } from 'react';
import type { Account } from '../lib/accountStorage';
import { GetTaskLabels, StartAccountTask, failureReason, failureText } from '../lib/bridge';
import { markOnce } from '../lib/timingMarks';
import {
  NO_CHOICES,
  boxNumber,
  buildConfig,
  convertInterval,
  keepChoices,
  replacedChoicesNotice,
  paceProblem,
  todayWindow,
  type Choices,
  type ClaimSettings,
  type IntervalUnit,
} from '../lib/claimSettings';
import { showNotice } from '../lib/notices';
import type { ClaimPart } from '../lib/settingsFile';
import {
  readTaskType,
  readWindowEnd,
  readWindowStart,
  writeTaskType,
  writeWindowEnd,
  writeWindowStart,
} from '../lib/settingsStorage';
import type { LabelGroup, TaskType } from '../lib/types';
import { useLatest } from './useLatest';
import { useLatestReply } from './useLatestReply';

interface BookView {
  accounts: Account[];
  selectedId: string;
  selectedCookie: string;
}

export function useClaimSettings(book: BookView, onStarted: (taskId: string) => void) {
  const [taskType, setTaskType] = useState<TaskType>(readTaskType);
  const [groups, setGroups] = useState<LabelGroup[]>([]);
  const [labelsLoading, setLabelsLoading] = useState(false);
  const [choices, setChoices] = useState<Choices>(NO_CHOICES);
  // Number boxes keep their text so that an emptied box stays empty while typing; it counts as 0,
  // which the backend runs as its default (the summary shows that default).
  const [limitText, setLimitText] = useState('10');
  const [intervalText, setIntervalText] = useState('1');
  const [intervalUnit, setIntervalUnit] = useState<IntervalUnit>('seconds');
  const [windowStart, setWindowStart] = useState(readWindowStart);
  const [windowEnd, setWindowEnd] = useState(readWindowEnd);
  const [includeKeywords, setIncludeKeywords] = useState<string[]>([]);
  const [excludeKeywords, setExcludeKeywords] = useState<string[]>([]);
  const [starting, setStarting] = useState(false);

  const bookRef = useLatest(book);
  const taskTypeRef = useLatest(taskType);
  // Only the newest label load may fill the selects: a late reply for another
  // account or task type would otherwise show (and send) ids that do not fit.
  const labelLoad = useLatestReply();
  const startingRef = useRef(false);
  const knownCookies = useCallback(() => bookRef.current.accounts.map((a) => a.cookie), [bookRef]);
  // What the worker chose, kept across reloads (the selects are emptied while one runs).
  const wantedChoices = useRef<Choices>(NO_CHOICES);

  const chooseLabels = useCallback((next: Choices) => {
    wantedChoices.current = next;
    setChoices(next);
  }, []);

  const loadLabels = useCallback(
    (type: TaskType) => {
      const current = labelLoad.begin();
      setTaskType(type);
      writeTaskType(type);
      setLabelsLoading(true);
      setGroups([]);
      setChoices(NO_CHOICES);

      const cookie = bookRef.current.selectedCookie;
      if (!cookie) {
        setLabelsLoading(false);
        showNotice('请先选择账户');
        return;
      }

      GetTaskLabels(type, cookie)
        .then(
          (reply) => {
            if (!current()) return;
            if (reply?.errno === 0) {
              const filter = reply.data?.filter;
              const loaded = Array.isArray(filter) ? filter : [];
              const kept = keepChoices(loaded, wantedChoices.current);
              setGroups(loaded);
              chooseLabels(kept.choices);
              if (kept.replaced.length > 0) showNotice(replacedChoicesNotice(kept.replaced), 'warning');
              markOnce('quorvane:labels-loaded');
            } else {
              const detail = reply?.errmsg
                ? reply.errmsg
                : `错误码: ${reply?.errno ?? '未知'}`;
              showNotice(`获取标签信息失败: ${detail}`);
            }
          },
          (e: unknown) => {
            if (!current()) return;
            showNotice(`获取标签信息失败: ${failureText(e)}`, 'error', failureReason(e, knownCookies()));
          },
        )
        .finally(() => {
          if (current()) setLabelsLoading(false);
        });
    },
    [bookRef, chooseLabels, knownCookies, labelLoad],
  );

  // A change of the selected account or of the book reloads the labels for the current type.
  useEffect(() => {
    if (book.selectedId !== '' && book.accounts.length > 0) loadLabels(taskTypeRef.current);
  }, [book.selectedId, book.accounts, loadLabels, taskTypeRef]);

  const claimLimit = boxNumber(limitText);
  const intervalValue = boxNumber(intervalText);

  const settings: ClaimSettings = {
    taskType,
    claimLimit,
    intervalValue,
    intervalUnit,
    windowStart,
    windowEnd,
    includeKeywords,
    excludeKeywords,
  };
  const settingsRef = useLatest({ settings, groups, choices });

  const changeUnit = (unit: IntervalUnit) => {
    if (unit === intervalUnit) return;
    setIntervalText(String(convertInterval(intervalValue, intervalUnit, unit)));
    setIntervalUnit(unit);
  };

  const editWindowStart = (v: string) => {
    setWindowStart(v);
    writeWindowStart(v);
  };
  const editWindowEnd = (v: string) => {
    setWindowEnd(v);
    writeWindowEnd(v);
  };
  const resetWindowToToday = () => {
    const { start, end } = todayWindow();
    editWindowStart(start);
    editWindowEnd(end);
  };

  const start = async () => {
    const { accounts, selectedId } = bookRef.current;
    if (selectedId === '') {
      showNotice('请先选择账户');
      return;
    }
    if (startingRef.current) return;
    // The backend refuses a limit it cannot read as an exact integer, and the
    // worker would see only a failed call; name the box instead.
    const problem = paceProblem(settingsRef.current.settings);
    if (problem) {
      showNotice(`无法启动: ${problem}`);
      return;
    }
    startingRef.current = true;
    setStarting(true);
    try {
      const account = accounts.find((a) => a.id === selectedId);
      if (!account) {
        showNotice('账户不存在');
        return;
      }
      const { settings: s, groups: g, choices: c } = settingsRef.current;
      // Each card is titled after the account the task claims for.
      const config = buildConfig(s, g, c, account.cookie, account.name);
      try {
        const reply = await StartAccountTask(config);
        if (reply?.success) {
          showNotice(`任务启动成功: ${reply.message}`, 'success');
          onStarted(reply.taskId ?? '');
        } else {
          showNotice(`启动失败: ${reply?.message ?? ''}`);
        }
      } catch (e) {
        showNotice(`启动失败: ${failureText(e)}`, 'error', failureReason(e, knownCookies()));
      }
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  };

  /** The settings as a settings file holds them. */
  const exportClaim = (): ClaimPart => ({
    taskType,
    limitText,
    intervalText,
    intervalUnit,
    windowStart,
    windowEnd,
    includeKeywords,
    excludeKeywords,
  });

  /**
   * Takes over imported settings. The choices become the worker's wish: a reload
   * for another task type keeps those its lists offer; with the lists already
   * there, they are applied now, with the usual notice for any not offered.
   */
  const importClaim = (claim: ClaimPart, wanted: Choices) => {
    setLimitText(claim.limitText);
    setIntervalText(claim.intervalText);
    setIntervalUnit(claim.intervalUnit);
    editWindowStart(claim.windowStart);
    editWindowEnd(claim.windowEnd);
    setIncludeKeywords(claim.includeKeywords);
    setExcludeKeywords(claim.excludeKeywords);
    wantedChoices.current = wanted;
    if (claim.taskType !== taskType) {
      loadLabels(claim.taskType);
    } else if (groups.length > 0) {
      const kept = keepChoices(groups, wanted);
      chooseLabels(kept.choices);
      if (kept.replaced.length > 0) showNotice(replacedChoicesNotice(kept.replaced), 'warning');
    }
  };

  const canStart = !starting && !labelsLoading && groups.length > 0 && book.selectedId !== '';

  return {
    settings,
    groups,
    labelsLoading,
    choices,
    setChoices: chooseLabels,
    limitText,
    setLimitText,
    intervalText,
    setIntervalText,
    changeUnit,
    editWindowStart,
    editWindowEnd,
    resetWindowToToday,
    setIncludeKeywords,
    setExcludeKeywords,
    changeTaskType: loadLabels,
    starting,
    canStart,
    start,
    exportClaim,
    importClaim,
  };
}

export type ClaimSettingsState = ReturnType<typeof useClaimSettings>;
