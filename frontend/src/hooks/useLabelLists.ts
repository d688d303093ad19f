import { useCallback, useRef, useState } from 'react';
import { GetTaskLabels, failureReason, failureText } from '../lib/bridge';
import { NO_CHOICES, keepChoices, replacedChoicesNotice, type Choices } from '../lib/claimSettings';
import { showNotice } from '../lib/notices';
import { markOnce } from '../lib/timingMarks';
import type { LabelGroup, TaskType } from '../lib/types';
import { useBridgeQuery } from './useBridgeQuery';

interface Source {
  /** The cookie to load with at the time of the load, "" with no account selected. */
  cookie(): string;
  /** Every cookie of the book, blanked out of failure reasons. */
  knownCookies(): string[];
  /** The choices kept from the last run: the first load keeps those its lists offer. */
  initialChoices?: Choices;
}

/**
 * The stage, subject and type lists of the selected account and task type, and
 * the worker's choice in each. The choices are the worker's wish, kept across
 * reloads: a reload keeps each one its list still offers and names the others.
 */
export function useLabelLists(source: Source) {
  const [groups, setGroups] = useState<LabelGroup[]>([]);
  const [loading, setLoading] = useState(false);
  const [choices, setChoices] = useState<Choices>(NO_CHOICES);
  // Only the newest load may fill the selects: a late reply for another
  // account or task type would otherwise show (and send) ids that do not fit.
  const labelLoad = useBridgeQuery();
  // What the worker chose, kept across reloads (the selects are emptied while one runs).
  const wanted = useRef<Choices>(source.initialChoices ?? NO_CHOICES);
  const { cookie, knownCookies } = source;

  const choose = useCallback((next: Choices) => {
    wanted.current = next;
    setChoices(next);
  }, []);

  const apply = useCallback(
    (loaded: LabelGroup[]) => {
      const kept = keepChoices(loaded, wanted.current);
      choose(kept.choices);
      if (kept.replaced.length > 0) showNotice(replacedChoicesNotice(kept.replaced), 'warning');
    },
    [choose],
  );

  const load = useCallback(
    (type: TaskType) => {
      setLoading(true);
      setGroups([]);
      setChoices(NO_CHOICES);

      const withCookie = cookie();
      if (!withCookie) {
        labelLoad.drop();
        setLoading(false);
        showNotice('请先选择账户');
        return;
      }

      void labelLoad.run(() => GetTaskLabels(type, withCookie), {
        answer: (reply) => {
          if (reply?.errno === 0) {
            const filter = reply.data?.filter;
            const loaded = Array.isArray(filter) ? filter : [];
            setGroups(loaded);
            apply(loaded);
            markOnce('quorvane:labels-loaded');
          } else {
            const detail = reply?.errmsg ? reply.errmsg : `错误码: ${reply?.errno ?? '未知'}`;
            showNotice(`获取标签信息失败: ${detail}`);
          }
        },
        failure: (e) => showNotice(`获取标签信息失败: ${failureText(e)}`, 'error', failureReason(e, knownCookies())),
        settled: () => setLoading(false),
      });
    },
    [apply, cookie, knownCookies, labelLoad],
  );

  /** Imported choices: the next load keeps them; lists already there take them now. */
  const want = useCallback(
    (next: Choices, applyNow: boolean) => {
      wanted.current = next;
      if (applyNow && groups.length > 0) apply(groups);
    },
    [apply, groups],
  );

  return { groups, loading, choices, choose, load, want };
}
