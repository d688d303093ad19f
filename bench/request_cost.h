// Per-request wall time and CPU time of the sending thread for several ways of sending the same
// request, measured in interleaved rounds so that drift of a shared machine falls on all alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvane::bench {

struct Contender {
  std::string name;
  std::function<bool()> sendOnce;  // false on any failure
};

struct ContenderCost {
  std::string name;
  // Means per request of each round.
  std::vector<double> wallMicros;
  std::vector<double> threadCpuMicros;  // the sender's own work: user space and its system calls
  int failures = 0;
};

// Warms each contender up, then runs `rounds` rounds; in each, every contender in turn sends
// `perRound` sequential requests.
std::vector<ContenderCost> measureRounds(const std::vector<Contender>& contenders, int rounds,
                                         int perRound);

}  // namespace quorvane::bench
