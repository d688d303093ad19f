import { useCallback, useEffect, useState } from 'react';
import { ExportClaimHistory, GetClaimHistory, GetClaimStats, failureReason, failureText } from '../lib/bridge';
import { NO_CHOICE, figuresFilter, pageQuery, rowFilter, type HistoryChoice } from '../lib/claimHistory';
import { showNotice } from '../lib/notices';
import { saveText } from '../lib/saveText';
import type { ClaimHistoryReply, ClaimStatsReply } from '../lib/types';
import { useBridgeQuery } from './useBridgeQuery';

export interface ClaimHistoryView {
  choice: HistoryChoice;
  page: number;
  history: ClaimHistoryReply | null;
  stats: ClaimStatsReply | null;
  /** Why the latest look-up brought nothing: a refused reply's message or a failed call. */
  error: string;
  exporting: boolean;
  choose(next: Partial<HistoryChoice>): void;
  goTo(page: number): void;
  exportCsv(): Promise<void>;
}

/**
 * The claim history as the section shows it. The backend pushes nothing, so the
 * section asks again whenever `refreshKey` changes: the task list's poll hands a
 * new list every two seconds while a task runs, which is exactly when new claims appear.
 */
export function useClaimHistory(refreshKey: unknown): ClaimHistoryView {
  const [choice, setChoice] = useState<HistoryChoice>(NO_CHOICE);
  const [page, setPage] = useState(0);
  const [history, setHistory] = useState<ClaimHistoryReply | null>(null);
  const [stats, setStats] = useState<ClaimStatsReply | null>(null);
  const [error, setError] = useState('');
  const [exporting, setExporting] = useState(false);
  // A slow answer for an earlier filter or page must not overwrite the one asked for now.
  const lookUp = useBridgeQuery();

  useEffect(() => {
    const asked = () => Promise.all([GetClaimHistory(pageQuery(choice, page)), GetClaimStats(figuresFilter(choice))]);
    void lookUp.run(asked, {
      answer: ([rows, figures]) => {
        if (!rows?.Success) {
          setError(rows?.Message || '历史记录获取失败');
          setHistory(null);
          setStats(null);
          return;
        }
        setError('');
        setHistory(rows);
        setStats(figures?.Success ? figures : null);
      },
      failure: (e) => {
        setError(failureText(e));
        setHistory(null);
        setStats(null);
      },
    });
  }, [choice, page, refreshKey, lookUp]);

  const choose = useCallback((next: Partial<HistoryChoice>) => {
    setChoice((c) => ({ ...c, ...next }));
    // A new filter has pages of its own; staying on page 5 could show nothing.
    setPage(0);
  }, []);

  const goTo = useCallback((p: number) => setPage(Math.max(0, p)), []);

  const exportCsv = useCallback(async () => {
    setExporting(true);
    try {
      const reply = await ExportClaimHistory(rowFilter(choice));
      if (!reply?.Success) {
        showNotice(reply?.Message || '导出失败', 'error');
        return;
      }
      try {
        // A cancelled dialog is the worker's own choice and needs no notice, and a
        // browser's download shows itself. The notice names the file the shell
        // wrote, which is the worker's choice in the dialog, not the name offered.
        const saved = await saveText(reply.FileName, reply.Csv, 'text/csv;charset=utf-8');
        if (saved.kind === 'saved') showNotice(`已导出 ${saved.fileName}`, 'success');
      } catch (e) {
        // The shell says why in its own words (a full disk, a folder it may not write).
        showNotice('保存文件失败', 'error', e instanceof Error ? e.message : failureReason(e));
      }
    } catch (e) {
      showNotice(`导出失败: ${failureText(e)}`, 'error', failureReason(e));
    } finally {
      setExporting(false);
    }
  }, [choice]);

  return { choice, page, history, stats, error, exporting, choose, goTo, exportCsv };
}
