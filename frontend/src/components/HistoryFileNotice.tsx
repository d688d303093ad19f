import { useHistoryFile } from '../hooks/useHistoryFile';

/**
 * Says so when the start found the history's file damaged (moved aside, a new one begun) or
 * written by a newer version (left alone, the rows going to a side file): the worker may want
 * the old rows back, and knows where they are.
 */
export function HistoryFileNotice() {
  const file = useHistoryFile();
  if (!file || (!file.DamagedFile && !file.NewerFile)) return null;
  return (
    <section aria-label="历史记录文件" role="status" className="alert alert-warning mb-3 text-sm break-all">
      {file.Message}
    </section>
  );
}
