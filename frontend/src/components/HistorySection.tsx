import { useClaimHistory } from '../hooks/useClaimHistory';
import {
  HISTORY_PAGE_SIZE,
  OUTCOME_LABELS,
  localDay,
  shownFigure,
  shownSpan,
  shownTime,
  byName,
  sortedDays,
  totalsOf,
  isFiltered,
} from '../lib/claimHistory';
import type { ClaimOutcome, DayFigures, HistoryRow } from '../lib/types';
import { HistoryFileNotice } from './HistoryFileNotice';
import { HourChart } from './HourChart';

const OUTCOME_BADGES: Record<ClaimOutcome, string> = {
  claimed: 'badge-success',
  refused: 'badge-warning',
  failed: 'badge-error',
};

// What the latency figures measure, for the headers' tooltips.
const LATENCY_MEANING = '从拿到任务列表到平台答复认领';

function RowResult({ row }: { row: HistoryRow }) {
  return row.Outcome === 'claimed' ? <>{row.SuccessCount} 条</> : <span className="break-all">{row.Message}</span>;
}

function HistoryTable({ rows }: { rows: readonly HistoryRow[] }) {
  return (
    <div className="overflow-x-auto">
      <table className="table table-xs" aria-label="认领记录">
        <thead>
          <tr>
            <th>时间</th>
            <th>账户</th>
            <th>条目</th>
            <th>学段/学科</th>
            <th>结果</th>
            <th>数量/信息</th>
            <th className="text-right" title={LATENCY_MEANING}>
              用时 (毫秒)
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.ID}>
              <td className="whitespace-nowrap">{shownTime(r.SentAt)}</td>
              <td>{r.Account}</td>
              <td>
                <div>{r.ItemName || '—'}</div>
                <div className="text-base-content/60">{r.ItemID}</div>
              </td>
              <td>{[r.Stage, r.Subject].filter(Boolean).join(' / ') || '—'}</td>
              <td>
                <span className={`badge badge-sm ${OUTCOME_BADGES[r.Outcome] ?? ''}`}>
                  {OUTCOME_LABELS[r.Outcome] ?? r.Outcome}
                </span>
              </td>
              <td>
                <RowResult row={r} />
              </td>
              <td className="text-right">{r.LatencyMs.toFixed(0)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function SpeedTable({ days }: { days: readonly DayFigures[] }) {
  return (
    <div className="overflow-x-auto">
      <table className="table table-xs" aria-label="认领速度">
        <thead>
          <tr>
            <th>日期</th>
            <th>账户</th>
            <th className="text-right">认领条数</th>
            <th className="text-right">被拒绝</th>
            <th className="text-right">失败</th>
            <th className="text-right" title={`${LATENCY_MEANING}；一半的认领快于此`}>
              认领用时 (中位, 毫秒)
            </th>
            <th className="text-right" title={`${LATENCY_MEANING}；九成的认领不超过此`}>
              认领用时 (九成不超过, 毫秒)
            </th>
            <th className="text-right" title="从条目发布到认领成功；一半的条目快于此">
              发布到认领 (中位)
            </th>
          </tr>
        </thead>
        <tbody>
          {days.map((d) => (
            <tr key={`${d.Day}|${d.Account}`}>
              <td className="whitespace-nowrap">{d.Day}</td>
              <td>{d.Account}</td>
              <td className="text-right">{d.ItemsClaimed}</td>
              <td className="text-right">{d.Refused}</td>
              <td className="text-right">{d.Failed}</td>
              <td className="text-right">{shownFigure(d.MedianLatencyMs)}</td>
              <td className="text-right">{shownFigure(d.P90LatencyMs)}</td>
              <td className="text-right whitespace-nowrap">{shownSpan(d.MedianPublishToClaimSeconds)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

interface Props {
  /** Changes whenever the page has polled its tasks; each change asks the history again. */
  refreshKey: unknown;
}

/** What was claimed, refused and failed, from the backend's claim history. */
export function HistorySection({ refreshKey }: Props) {
  const h = useClaimHistory(refreshKey);
  const { choice, history, stats } = h;
  const day = choice.date || localDay(new Date());
  const totals = totalsOf(stats?.Days ?? [], day);
  const speedDays = sortedDays(stats?.Days ?? [], choice.date);
  const accounts = [...new Set((stats?.Days ?? []).map((d) => d.Account))].sort(byName);
  // The chosen account stays in the list even on a day it has no figures.
  if (choice.account && !accounts.includes(choice.account)) accounts.push(choice.account);
  const pages = Math.max(1, Math.ceil((history?.Total ?? 0) / HISTORY_PAGE_SIZE));
  const storeError = history?.StoreError || stats?.StoreError || '';

  return (
    <section className="mt-6" aria-label="认领历史">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-lg font-semibold">认领历史</h3>
        <button
          type="button"
          className="btn btn-sm btn-outline"
          disabled={h.exporting}
          onClick={() => void h.exportCsv()}
        >
          导出 CSV
        </button>
      </div>

      <div className="mb-3 flex flex-wrap items-end gap-2">
        <label className="flex flex-col text-xs">
          账户
          <select
            className="select select-sm select-bordered w-36"
            value={choice.account}
            onChange={(e) => h.choose({ account: e.target.value })}
          >
            <option value="">全部账户</option>
            {accounts.map((a) => (
              <option key={a} value={a}>
                {a}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col text-xs">
          结果
          <select
            className="select select-sm select-bordered w-28"
            value={choice.outcome}
            onChange={(e) => h.choose({ outcome: e.target.value as ClaimOutcome | '' })}
          >
            <option value="">全部结果</option>
            {(Object.keys(OUTCOME_LABELS) as ClaimOutcome[]).map((o) => (
              <option key={o} value={o}>
                {OUTCOME_LABELS[o]}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col text-xs">
          日期
          <input
            type="date"
            className="input input-sm input-bordered w-40"
            value={choice.date}
            onChange={(e) => h.choose({ date: e.target.value })}
          />
        </label>
        {choice.date && (
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => h.choose({ date: '' })}>
            全部日期
          </button>
        )}
      </div>

      <HistoryFileNotice />

      {storeError && (
        <div role="alert" className="alert alert-error mb-3 text-sm">
          历史记录写入失败: {storeError}
        </div>
      )}

      {h.error ? (
        <p className="text-sm text-error" data-testid="history-error">
          {h.error}
        </p>
      ) : !history ? (
        <p className="text-sm text-base-content/60">正在加载认领历史...</p>
      ) : (
        <div className="flex flex-col gap-4">
          <div className="stats stats-horizontal w-full bg-base-200 shadow-sm" aria-label="当日合计">
            <div className="stat py-2">
              <div className="stat-title">{choice.date ? `${day} 认领条数` : '今日认领条数'}</div>
              <div className="stat-value text-2xl text-success">{totals.itemsClaimed}</div>
            </div>
            <div className="stat py-2">
              <div className="stat-title">{choice.date ? `${day} 被拒绝` : '今日被拒绝'}</div>
              <div className="stat-value text-2xl text-warning">{totals.refused}</div>
            </div>
            <div className="stat py-2">
              <div className="stat-title">{choice.date ? `${day} 失败` : '今日失败'}</div>
              <div className="stat-value text-2xl text-error">{totals.failed}</div>
            </div>
          </div>

          {stats && stats.Hours.length > 0 && <HourChart hours={stats.Hours} />}
          {speedDays.length > 0 && <SpeedTable days={speedDays} />}

          {history.Rows.length === 0 ? (
            <p className="text-sm text-base-content/60">{isFiltered(choice) ? '没有符合条件的记录' : '暂无认领记录'}</p>
          ) : (
            <>
              <HistoryTable rows={history.Rows} />
              <div className="flex items-center justify-end gap-2 text-xs">
                <span>
                  第 {h.page + 1} / {pages} 页，共 {history.Total} 条
                </span>
                <button type="button" className="btn btn-xs" disabled={h.page === 0} onClick={() => h.goTo(h.page - 1)}>
                  上一页
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={h.page + 1 >= pages}
                  onClick={() => h.goTo(h.page + 1)}
                >
                  下一页
                </button>
              </div>
            </>
          )}
        </div>
      )}
    </section>
  );
}
