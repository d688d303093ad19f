import { AccountPicker } from './components/AccountPicker';
import { AccountRow } from './components/AccountRow';
import { AddAccountDialog } from './components/AddAccountDialog';
import { AlertSwitches } from './components/AlertSwitches';
import { ClaimPace } from './components/ClaimPace';
import { HistorySection } from './components/HistorySection';
import { KeywordFilter } from './components/KeywordFilter';
import { LabelSelects } from './components/LabelSelects';
import { Notices } from './components/Notices';
import { RestoreTasks } from './components/RestoreTasks';
import { SessionStart } from './components/SessionStart';
import { RunHoursBoxes } from './components/RunHoursBoxes';
import { SettingsTransfer } from './components/SettingsTransfer';
import { StartButton } from './components/StartButton';
import { SummaryBox } from './components/SummaryBox';
import { TaskPanel } from './components/TaskPanel';
import { TaskTypeSelect } from './components/TaskTypeSelect';
import { TimeWindow } from './components/TimeWindow';
import { useAccountBook } from './hooks/useAccountBook';
import { useAddAccountDialog } from './hooks/useAddAccountDialog';
import { useAlerts } from './hooks/useAlerts';
import { useClaimSettings } from './hooks/useClaimSettings';
import { useTaskList } from './hooks/useTaskList';
import { useTaskRestore } from './hooks/useTaskRestore';
import { useEffect } from 'react';
import type { AccountStorage } from './lib/accountStorage';
import { showNotice } from './lib/notices';
import { planAccountMerge, type ReadSettings } from './lib/settingsFile';
import { markOnce } from './lib/timingMarks';

interface Props {
  accountStorage: AccountStorage;
  /** WebCrypto for the settings file; tests hand in Node's. */
  cryptoImpl?: Crypto;
}

export function App({ accountStorage, cryptoImpl }: Props) {
  const book = useAccountBook(accountStorage);
  const dialog = useAddAccountDialog(book.accounts, book.add);
  const taskList = useTaskList();
  const claim = useClaimSettings(book, taskList.startPolling);
  const restore = useTaskRestore(book, taskList.startPolling);
  const alerts = useAlerts(taskList.tasks, taskList.health);
  const { settings } = claim;

  const settingsSnapshot = () => ({
    claim: claim.exportClaim(),
    choices: claim.choices,
    accounts: book.accounts.map((a) => ({ name: a.name, cookie: a.cookie })),
  });
  const applyImport = (read: ReadSettings) => {
    claim.importClaim(read.claim, read.choices);
    const plan = planAccountMerge(book.accounts, read.accounts);
    if (plan.added.length > 0 || plan.updated.length > 0) void book.merge(plan);
    showNotice('设置已导入', 'success');
  };

  // The first render is in the document now; the next frame is the one that shows it.
  useEffect(() => {
    markOnce('quorvane:page-rendered');
    requestAnimationFrame(() => markOnce('quorvane:page-drawn'));
  }, []);

  return (
    <div className="min-h-screen bg-base-200 p-4">
      <div className="mx-auto max-w-4xl">
        <h1 className="mb-6 text-center text-2xl font-bold text-primary">任务自动认领系统</h1>
        <main className="mt-2 w-full rounded-box bg-base-100 p-4 shadow-sm">
          <div className="mb-4 flex flex-col gap-4">
            <AccountRow currentUser={book.currentUser} loading={book.currentUserLoading} onAdd={dialog.show} />
            <AccountPicker
              accounts={book.accounts}
              selectedId={book.selectedId}
              onSelect={book.select}
              onDelete={book.remove}
            />
            <TaskTypeSelect value={settings.taskType} onChange={claim.changeTaskType} />
            <LabelSelects
              loading={claim.labelsLoading}
              groups={claim.groups}
              choices={claim.choices}
              onChange={claim.setChoices}
            />
          </div>

          <ClaimPace
            limitText={claim.limitText}
            onLimitChange={claim.setLimitText}
            intervalText={claim.intervalText}
            onIntervalChange={claim.setIntervalText}
            unit={settings.intervalUnit}
            onUnitChange={claim.changeUnit}
            throttleBackoff={claim.throttleBackoff}
            onThrottleBackoffChange={claim.setThrottleBackoff}
            problems={claim.problems}
          />
          <RunHoursBoxes hours={claim.runHours} onChange={claim.setRunHours} problem={claim.problems.runHours} />
          {settings.taskType === 'producetask' && (
            <TimeWindow
              start={settings.windowStart}
              end={settings.windowEnd}
              onStartChange={claim.editWindowStart}
              onEndChange={claim.editWindowEnd}
              onResetToday={claim.resetWindowToToday}
              problem={claim.problems.window}
            />
          )}
          <KeywordFilter
            include={settings.includeKeywords}
            exclude={settings.excludeKeywords}
            onIncludeChange={claim.setIncludeKeywords}
            onExcludeChange={claim.setExcludeKeywords}
          />
          <AlertSwitches switches={alerts.switches} onChange={alerts.change} />
          <SummaryBox settings={settings} problems={claim.problems} />
          <StartButton starting={claim.starting} enabled={claim.canStart} onStart={() => void claim.start()} />

          <RestoreTasks
            offers={restore.offers}
            autoRestore={restore.autoRestore}
            onAutoRestoreChange={restore.setAutoRestore}
            onRestore={restore.restoreAll}
            onDismiss={restore.dismiss}
          />
          <TaskPanel
            tasks={taskList.tasks}
            health={taskList.health}
            onStop={(id) => void taskList.stopOne(id)}
            onRemove={(id) => void taskList.removeOne(id)}
            onStopAll={() => void taskList.stopAll()}
            revealId={taskList.revealId}
            onRevealed={taskList.revealed}
          />
          <HistorySection refreshKey={taskList.tasks} />
          <SettingsTransfer snapshot={settingsSnapshot} onImport={applyImport} cryptoImpl={cryptoImpl} />
          <SessionStart />
        </main>
      </div>
      <AddAccountDialog dialog={dialog} />
      <Notices />
    </div>
  );
}
