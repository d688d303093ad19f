#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/health_replies.h"
#include "backend/history/claim_history.h"
#include "backend/history/history_replies.h"
#include "backend/logger.h"
#include "backend/replies.h"
#include "backend/task_registry.h"
#include "claim/auto_claim_config.h"
#include "claim/auto_claimer.h"
#include "common/error.h"
#include "platform/platform_client.h"

namespace quorvane::backend {

namespace testing {
struct AppAccess;
}  // namespace testing

// What the window shell hands to startup: its cancellation signal fires when
// the window closes.
struct ShellContext {
  std::stop_token stop;
};

// How App reaches the platform and where its diagnostics go; the program's
// entry uses the defaults, tests and tools their own.
struct AppOptions {
  std::string platformBaseUrl;     // empty: the build setting
  platform::ClientOptions client;  // trust and limits of every platform request
  claim::EchoSink echo;            // the engine's interval echo; empty: standard output
  Logger logger;                   // diagnostics; standard error by default
  // The claim history's SQLite file; empty: claims are not recorded.
  std::string historyFile;
};

// The bound object: every operation the page can call. Thread-safe: calls may
// arrive on any thread. Operations never throw and never block: the two
// lookups answer from the engine's loop when their request ends, every other
// operation returns at once.
//
// App owns the engine: one I/O loop thread that runs every claimer's ticks,
// passes and requests. Destroying App stops every claimer, abandons what is
// still in flight and joins that thread.
class App {
 public:
  // Fails (kind System) only when the system refuses the engine's loop.
  static Result<std::unique_ptr<App>> create(AppOptions options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the shell with its context; not callable from the page.
  void startup(ShellContext context);

  MultiTaskResponse StartAccountTask(const claim::AutoClaimConfig& config);
  MultiTaskResponse StopTask(const std::string& taskId);
  AutoClaimStatusResponse GetTaskStatus(const std::string& taskId);
  MultiTaskListResponse GetAllTasksStatus();
  // Per task: since the last usable list reply, stall, refusals, login, back-off.
  TaskHealthListResponse GetAllTasksHealth();
  MultiTaskResponse StopAllTasks();
  // How many filed tasks are still claiming; for the window, which asks before
  // closing while any are.
  std::size_t runningTaskCount() const;
  // Clears the entry of a task that stopped itself; a running task is left
  // running and listed, so the page can never stop work by clearing a card.
  MultiTaskResponse RemoveTask(const std::string& taskId);

  // Stops the claimer it replaces in the slot: a replaced claimer could
  // otherwise never be reached again.
  AutoClaimResponse StartAutoClaiming(const claim::AutoClaimConfig& config);
  AutoClaimResponse StopAutoClaiming();
  AutoClaimStatusResponse GetAutoClaimStatus();

  // `reply` runs on the loop thread, exactly once unless App is destroyed first.
  void GetTaskLabels(const std::string& taskType, const std::string& cookie,
                     platform::Reply<nlohmann::json> reply);
  void GetUserInfo(const std::string& cookie, platform::Reply<nlohmann::json> reply);
  std::string Greet(const std::string& name);

  // The claim history, newest first, a page at a time.
  ClaimHistoryResponse GetClaimHistory(const HistoryPageRequest& request);
  // Per account and day, and claims per hour over the last 24 hours.
  ClaimStatsResponse GetClaimStats(const HistoryFilter& filter);
  // The matching rows as a CSV file's text, oldest first.
  ClaimHistoryExportResponse ExportClaimHistory(const HistoryFilter& filter);
  // The history's file, and what start-up did with one it could not use.
  ClaimHistoryFileResponse GetClaimHistoryFile();
  // The engine's loop: the window's own downloads run on it, and the dev server shuts it down
  // before its connections.
  platform::IoLoop& loop() { return *loop_; }

 private:
  // What tests look at: the registry, the history, the single-claimer slot
  // (backend/backend_test_support.h).
  friend struct testing::AppAccess;

  App(std::unique_ptr<platform::IoLoop> loop, AppOptions options);
  std::stop_token parentSignal() const;
  claim::EngineOptions engineOptions() const;
  // What a history operation answers when the program keeps no history.
  std::string historyUnavailable() const;
  // The claimer in the single-claimer slot, or null.
  std::shared_ptr<claim::AutoClaimer> currentClaimer();

  // First: destroyed last, after everything that may still post to it.
  const std::unique_ptr<platform::IoLoop> loop_;
  const std::string baseUrl_;
  const platform::HttpClient http_;
  const platform::PlatformClient client_;
  const claim::EchoSink echo_;
  const Logger logger_;
  // Before the registry: claimers hold recorders that write into it.
  std::unique_ptr<ClaimHistory> history_;
  std::string historyOpenError_;
  // Every claimer's login look-ups pass it: one per account a minute at most.
  const std::shared_ptr<claim::LoginCheckGate> loginGate_ =
      std::make_shared<claim::LoginCheckGate>();

  mutable std::mutex ctxMutex_;
  std::optional<ShellContext> ctx_;

  TaskRegistry registry_;
  TaskIdSource taskIds_;

  std::mutex currentMutex_;
  std::shared_ptr<claim::AutoClaimer> currentClaimer_;
};

}  // namespace quorvane::backend
