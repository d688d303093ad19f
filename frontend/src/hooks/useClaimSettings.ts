import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import type { Account } from '../lib/accountStorage';
import { StartAccountTask, failureReason, failureText } from '../lib/bridge';
import { claimFormReducer, type ClaimForm } from '../lib/claimForm';
import {
  boxNumber,
  buildConfig,
  fieldProblems,
  firstProblem,
  keepSeconds,
  todayWindow,
  type Choices,
  type ClaimSettings,
  type IntervalUnit,
} from '../lib/claimSettings';
import { readThrottleBackoff, writeThrottleBackoff } from '../lib/alertSwitches';
import { readRunHours, runHoursProblem, writeRunHours, type RunHours } from '../lib/runHours';
import { showNotice } from '../lib/notices';
import { keepTask } from '../lib/keptTasks';
import { rememberTaskLabelNames } from '../lib/taskSummary';
import type { ClaimPart } from '../lib/settingsFile';
import {
  readTaskType,
  readWindowEnd,
  readWindowStart,
  readKeptClaimSettings,
  writeKeptClaimSettings,
  writeTaskType,
  writeWindowEnd,
  writeWindowStart,
} from '../lib/settingsStorage';
import type { TaskType } from '../lib/types';
import { useLabelLists } from './useLabelLists';
import { useLatest } from './useLatest';

function initialForm(): ClaimForm {
  const kept = readKeptClaimSettings();
  return {
    taskType: readTaskType(),
    limitText: kept.limitText,
    intervalText: kept.intervalText,
    intervalUnit: kept.intervalUnit,
    windowStart: readWindowStart(),
    windowEnd: readWindowEnd(),
    includeKeywords: kept.includeKeywords,
    excludeKeywords: kept.excludeKeywords,
  };
}

interface BookView {
  accounts: Account[];
  selectedId: string;
  selectedCookie: string;
}

export function useClaimSettings(book: BookView, onStarted: (taskId: string) => void) {
  const [form, dispatch] = useReducer(claimFormReducer, undefined, initialForm);
  const [starting, setStarting] = useState(false);
  // Kept beside the form, not in it: the settings file holds the form, and this
  // switch belongs to the machine like the alert switches.
  const [throttleBackoff, setThrottleBackoffState] = useState(readThrottleBackoff);
  const throttleBackoffRef = useLatest(throttleBackoff);
  // Beside the form too: kept on this machine under a key of its own.
  const [runHours, setRunHoursState] = useState(readRunHours);
  const { taskType, limitText, intervalText, intervalUnit, windowStart, windowEnd, includeKeywords, excludeKeywords } =
    form;

  const bookRef = useLatest(book);
  const taskTypeRef = useLatest(taskType);
  const startingRef = useRef(false);
  const knownCookies = useCallback(() => bookRef.current.accounts.map((a) => a.cookie), [bookRef]);
  const selectedCookie = useCallback(() => bookRef.current.selectedCookie, [bookRef]);
  const [keptChoices] = useState(() => readKeptClaimSettings().choices);
  const labels = useLabelLists({ cookie: selectedCookie, knownCookies, initialChoices: keptChoices });
  const { groups, choices, loading: labelsLoading, load: loadLabelsFor } = labels;

  // Kept on every change. The choices only once lists are loaded: while a load
  // runs (or after one failed) the selects are empty, and the wish stands.
  const keptChoicesRef = useRef(keptChoices);
  useEffect(() => {
    if (groups.length > 0) keptChoicesRef.current = choices;
    writeKeptClaimSettings({
      limitText,
      intervalText,
      intervalUnit,
      includeKeywords,
      excludeKeywords,
      choices: keptChoicesRef.current,
    });
  }, [limitText, intervalText, intervalUnit, includeKeywords, excludeKeywords, choices, groups]);

  const loadLabels = useCallback(
    (type: TaskType) => {
      dispatch({ type: 'taskType', value: type });
      writeTaskType(type);
      loadLabelsFor(type);
    },
    [loadLabelsFor],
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
    runHours,
  };
  const problems = { ...fieldProblems(form), runHours: runHoursProblem(runHours) };
  const settingsRef = useLatest({ settings, groups, choices, problems });
  const windowRef = useLatest({ windowStart, windowEnd });

  const changeUnit = (unit: IntervalUnit) => dispatch({ type: 'unit', value: unit });
  const setWindowStart = (v: string) => {
    dispatch({ type: 'windowStart', value: v });
    writeWindowStart(v);
  };
  const setWindowEnd = (v: string) => {
    dispatch({ type: 'windowEnd', value: v });
    writeWindowEnd(v);
  };
  const editWindowStart = (v: string) => setWindowStart(keepSeconds(windowRef.current.windowStart, v));
  const editWindowEnd = (v: string) => setWindowEnd(keepSeconds(windowRef.current.windowEnd, v));
  const resetWindowToToday = () => {
    const { start, end } = todayWindow();
    setWindowStart(start);
    setWindowEnd(end);
  };

  const start = async () => {
    const { accounts, selectedId } = bookRef.current;
    if (selectedId === '') {
      showNotice('请先选择账户');
      return;
    }
    if (startingRef.current) return;
    // A value the backend would run otherwise than typed (or refuse) is named
    // at its field; the start says why it did not go.
    const problem = firstProblem(settingsRef.current.problems);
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
      const config = {
        ...buildConfig(s, g, c, account.cookie, account.name),
        ThrottleBackoff: throttleBackoffRef.current,
      };
      try {
        const reply = await StartAccountTask(config);
        if (reply?.success) {
          showNotice(`任务启动成功: ${reply.message}`, 'success');
          rememberTaskLabelNames(reply.taskId ?? '', c);
          keepTask(reply.taskId ?? '', account.id, config, c);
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
  const exportClaim = (): ClaimPart => form;

  /**
   * Takes over imported settings. The choices become the worker's wish: a reload
   * for another task type keeps those its lists offer; with the lists already
   * there, they are applied now, with the usual notice for any not offered.
   */
  const importClaim = (claim: ClaimPart, wanted: Choices) => {
    dispatch({ type: 'imported', value: { ...claim, taskType } });
    writeWindowStart(claim.windowStart);
    writeWindowEnd(claim.windowEnd);
    const otherType = claim.taskType !== taskType;
    labels.want(wanted, !otherType);
    if (otherType) loadLabels(claim.taskType);
  };

  const canStart = !starting && !labelsLoading && groups.length > 0 && book.selectedId !== '';

  return {
    settings,
    problems,
    groups,
    labelsLoading,
    choices,
    setChoices: labels.choose,
    limitText,
    setLimitText: (v: string) => dispatch({ type: 'limitText', value: v }),
    intervalText,
    setIntervalText: (v: string) => dispatch({ type: 'intervalText', value: v }),
    changeUnit,
    throttleBackoff,
    setThrottleBackoff: (on: boolean) => {
      setThrottleBackoffState(on);
      writeThrottleBackoff(on);
    },
    runHours,
    setRunHours: (hours: RunHours) => {
      setRunHoursState(hours);
      writeRunHours(hours);
    },
    editWindowStart,
    editWindowEnd,
    resetWindowToToday,
    setIncludeKeywords: (v: string[]) => dispatch({ type: 'includeKeywords', value: v }),
    setExcludeKeywords: (v: string[]) => dispatch({ type: 'excludeKeywords', value: v }),
    changeTaskType: loadLabels,
    starting,
    canStart,
    start,
    exportClaim,
    importClaim,
  };
}

export type ClaimSettingsState = ReturnType<typeof useClaimSettings>;
