// What the engine tells the claim history about each claim request it sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvane::claim {

enum class ClaimOutcome {
  Claimed,  // the platform answered errno 0; `successCount` says how many it granted
  Refused,  // the platform answered with an errno of its own; `message` is its errmsg
  Failed,   // no usable answer; `message` is the error text
};

struct ClaimRecord {
  std::chrono::system_clock::time_point sentAt;
  std::string taskType;
  std::string itemId;
  // The item as the list described it; empty where the list left a field out.
  std::string itemName;
  std::string stage;
  std::string subject;
  std::string publishTime;  // the platform's own text, not parsed here
  ClaimOutcome outcome = ClaimOutcome::Failed;
  std::int64_t successCount = 0;
  std::string message;
  // From the list reply's arrival to this claim's reply: how fast the catch was.
  std::chrono::microseconds sinceListReply{0};
};

// Runs on the engine's loop thread for every claim reply, so it must hand the
// record on without blocking.
using ClaimRecorder = std::function<void(ClaimRecord)>;

}  // namespace quorvane::claim
