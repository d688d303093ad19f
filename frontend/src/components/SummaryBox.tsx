import { summaryLines, type ClaimSettings, type FieldProblems } from '../lib/claimSettings';

export function SummaryBox({ settings, problems }: { settings: ClaimSettings; problems?: FieldProblems }) {
  return (
    <div className="mt-4 rounded-lg bg-base-200 p-3 text-xs" data-testid="summary">
      <div className="mb-1 font-medium">📋 当前设置:</div>
      {summaryLines(settings, problems).map((line, i) => (
        <div key={i}>{line}</div>
      ))}
    </div>
  );
}
