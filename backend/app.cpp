// App: construction, start-up and the account-task operations.
#include "backend/app.h"

#include <fmt/format.h>

#include <algorithm>

#include "backend/config_rendering.h"
#include "platform/base_address.h"

namespace quorvane::backend {

Result<std::unique_ptr<App>> App::create(AppOptions options) {
  auto loop = platform::IoLoop::create();
  if (!loop) return std::unexpected(std::move(loop.error()));
  // Not make_unique: the constructor is private, so that no App exists without its loop.
  return std::unique_ptr<App>(new App(std::move(*loop), std::move(options)));
}

App::App(std::unique_ptr<platform::IoLoop> loop, AppOptions options)
    : loop_(std::move(loop)),
      baseUrl_(options.platformBaseUrl.empty() ? std::string(platform::configuredBaseAddress())
                                               : std::move(options.platformBaseUrl)),
      http_(*loop_, std::move(options.client)),
      client_(http_, baseUrl_),
      echo_(std::move(options.echo)),
      logger_(std::move(options.logger)) {
  if (options.historyFile.empty()) return;
  auto history = ClaimHistory::open(options.historyFile);
  if (history) {
    history_ = std::move(*history);
    const HistoryFileState& state = history_->fileState();
    if (!state.damagedFile.empty()) {
      logger_.log("Claim history was damaged; kept as " + state.damagedFile);
    }
    if (!state.newerFile.empty()) {
      logger_.log("Claim history " + state.newerFile + " is of a newer version; writing to " +
                  state.file);
    }
  } else {
    // Claiming goes on without a history; the page is told why when it asks.
    historyOpenError_ = history.error().message;
    logger_.log("Claim history unavailable: " + historyOpenError_);
  }
}

App::~App() {
  for (auto& [id, claimer] : registry_.removeAll()) claimer->Stop();
  if (auto current = currentClaimer()) current->Stop();
  // The program is ending: requests still in flight are abandoned, not awaited.
  loop_->shutdown();
}

void App::startup(ShellContext context) {
  // Tasks may be starting on other threads, and parentSignal() reads ctx_ under the same mutex.
  std::lock_guard guard(ctxMutex_);
  ctx_ = std::move(context);
}

std::stop_token App::parentSignal() const {
  // Before start-up there is no window to close: such claimers have no parent.
  std::lock_guard guard(ctxMutex_);
  // The returned token shares the stop state, so it stays usable after the lock is released. An
  // empty token never fires, even if startup runs later.
  return ctx_ ? ctx_->stop : std::stop_token{};
}

// Every claimer gets the same gate object, so the login limit holds across tasks. The recorder is
// left for the caller to set.
claim::EngineOptions App::engineOptions() const {
  claim::EngineOptions options(http_);
  options.echo = echo_;
  options.loginGate = loginGate_;
  return options;
}

MultiTaskResponse App::StartAccountTask(const claim::AutoClaimConfig& received) {
  claim::AutoClaimConfig config = received;
  // Replaces any address the caller sent, so the claimer talks to the same platform as client_.
  config.ServerBaseURL = baseUrl_;
  logger_.log("StartAccountTask called with config: " + renderConfigForLog(config));
  std::string taskId = taskIds_.next(config.TaskLabel);

  claim::EngineOptions options = engineOptions();
  // Needs both the id and the label, so it comes after the id is drawn and before config is moved
  // into the claimer.
  if (history_) options.recorder = history_->recorderFor(config.TaskLabel, taskId);
  auto claimer = claim::StartAutoClaiming(parentSignal(), std::move(config), options);
  if (!claimer) {
    logger_.log("Error starting auto claiming: " + claimer.error().message);
    return {false, "启动自动认领失败: " + claimer.error().message, ""};
  }
  // The claimer may already be running here, but the caller learns the id only from the reply
  // below, once a lookup can find it.
  registry_.add(taskId, std::move(*claimer));
  logger_.log("Auto claiming task started successfully, taskID: " + taskId);
  return {true, "自动认领任务已启动", taskId};
}

// The entry goes with the stop, so a later GetTaskStatus for this id finds nothing. A task that
// ended by itself stays listed until it is removed.
MultiTaskResponse App::StopTask(const std::string& taskId) {
  auto claimer = registry_.remove(taskId);
  if (!claimer) return {false, "任务不存在", ""};
  claimer->Stop();
  logger_.log("Auto claiming task stopped: " + taskId);
  return {true, "自动认领任务已停止", taskId};
}

AutoClaimStatusResponse App::GetTaskStatus(const std::string& taskId) {
  auto claimer = registry_.find(taskId);
  if (!claimer) return {false, "任务不存在", false, 0, ""};
  auto status = claimer->GetStatus();
  return {true, "状态获取成功", status.IsActive, status.SuccessfulClaims, status.LastError};
}

MultiTaskListResponse App::GetAllTasksStatus() {
  MultiTaskListResponse reply{true, "任务列表获取成功", {}};
  // A local copy, so tasks started or stopped meanwhile do not disturb the loop.
  const auto entries = registry_.entries();
  reply.Tasks.reserve(entries.size());
  for (const auto& [id, claimer] : entries) {
    auto status = claimer->GetStatus();
    reply.Tasks.push_back(TaskInfo{id, claimer->config().TaskLabel, claimer->config(),
                                   std::move(status), std::chrono::system_clock::now()});
  }
  return reply;
}

TaskHealthListResponse App::GetAllTasksHealth() {
  TaskHealthListResponse reply{true, "任务状况获取成功", {}};
  // One steady reading for all rows keeps their ages comparable and unaffected by changes to the
  // wall clock.
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, claimer] : registry_.entries()) {
    reply.Tasks.push_back(taskHealth(id, claimer->GetHealth(), claimer->GetStatus().IsActive,
                                     claimer->config().Interval, now));
  }
  return reply;
}

std::size_t App::runningTaskCount() const {
  const auto entries = registry_.entries();
  return static_cast<std::size_t>(std::ranges::count_if(
      entries,
      [](const TaskRegistry::Entry& entry) { return entry.second->GetStatus().IsActive; }));
}

// Counts removed entries, not running ones: two running tasks and one that had ended by itself
// give 3.
MultiTaskResponse App::StopAllTasks() {
  std::int64_t stopped = 0;
  for (auto& [id, claimer] : registry_.removeAll()) {
    claimer->Stop();
    ++stopped;
  }
  logger_.log(fmt::format("Stopped {} auto claiming tasks", stopped));
  return {true, fmt::format("已停止 {} 个任务", stopped), ""};
}

MultiTaskResponse App::RemoveTask(const std::string& taskId) {
  auto claimer = registry_.find(taskId);
  if (!claimer) return {false, "任务不存在", ""};
  // A claimer that has stopped never runs again, so the check holds once made.
  if (claimer->GetStatus().IsActive) return {false, "任务仍在运行，请先停止", taskId};
  // Another call may have taken the entry out since find; the answer is then the same as for an
  // unknown id.
  if (!registry_.removeIfHolds(taskId, claimer)) return {false, "任务不存在", ""};
  logger_.log("Auto claiming task removed: " + taskId);
  return {true, "任务已移除", taskId};
}

}  // namespace quorvane::backend
