/*
 * Renders a claim configuration as a single line of name:value pairs.
 */
#include "backend/config_rendering.h"

#include <fmt/format.h>

namespace quorvane::backend {

namespace {

// An empty list gives [], and an item containing a space looks like two items.
std::string list(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

}  // namespace

std::string renderConfigForLog(const claim::AutoClaimConfig& c) {
  // Doubled braces print as single ones. Values fill the placeholders by position, so names and
  // arguments must keep the same order.
  return fmt::format(
      "{{ServerBaseURL:{} TaskType:{} ClaimLimit:{} Interval:{} MaxPages:{} ConcurrentClaims:{} "
      "StepID:{} SubjectID:{} ClueTypeID:{} IncludeKeywords:{} ExcludeKeywords:{} StartTime:{} "
      "EndTime:{} TaskLabel:{}}}",
      c.ServerBaseURL, c.TaskType, c.ClaimLimit, c.Interval, c.MaxPages, c.ConcurrentClaims,
      c.StepID, c.SubjectID, c.ClueTypeID, list(c.IncludeKeywords), list(c.ExcludeKeywords),
      c.StartTime, c.EndTime, c.TaskLabel);
}

}  // namespace quorvane::backend
