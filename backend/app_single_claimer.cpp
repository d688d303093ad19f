// App: the single-claimer slot, the one claimer the page starts without a task id.
#include <fmt/format.h>

#include "backend/app.h"
#include "backend/config_rendering.h"

namespace quorvane::backend {

AutoClaimResponse App::StartAutoClaiming(const claim::AutoClaimConfig& received) {
  claim::AutoClaimConfig config = received;
  config.ServerBaseURL = baseUrl_;
  logger_.log("StartAutoClaiming called with config: " + renderConfigForLog(config));
  logger_.log("传递给StartAutoClaiming的Interval值为: " + claim::intervalText(received.Interval));

  auto claimer = claim::StartAutoClaiming(parentSignal(), std::move(config), engineOptions());
  if (!claimer) {
    logger_.log("Error starting auto claiming: " + claimer.error().message);
    return {false, "启动自动认领失败: " + claimer.error().message, ""};
  }
  std::shared_ptr<claim::AutoClaimer> replaced;
  {
    std::lock_guard guard(currentMutex_);
    replaced = std::exchange(currentClaimer_, std::move(*claimer));
  }
  if (replaced) replaced->Stop();
  logger_.log("Auto claiming started successfully");
  return {true, "自动认领已启动", fmt::format("task_{}", received.ClaimLimit)};
}

std::shared_ptr<claim::AutoClaimer> App::currentClaimer() {
  std::lock_guard guard(currentMutex_);
  return currentClaimer_;
}

AutoClaimResponse App::StopAutoClaiming() {
  std::shared_ptr<claim::AutoClaimer> current;
  {
    std::lock_guard guard(currentMutex_);
    current = currentClaimer_;
  }
  if (!current) return {false, "没有运行的自动认领任务", ""};
  current->Stop();
  return {true, "自动认领已停止", ""};
}

AutoClaimStatusResponse App::GetAutoClaimStatus() {
  std::shared_ptr<claim::AutoClaimer> current;
  {
    std::lock_guard guard(currentMutex_);
    current = currentClaimer_;
  }
  if (!current) return {true, "无运行任务", false, 0, ""};
  auto status = current->GetStatus();
  return {true, "状态获取成功", status.IsActive, status.SuccessfulClaims, status.LastError};
}

}  // namespace quorvane::backend
