// Per-request wall time and CPU time of the sending side for several ways of sending the same
// request, measured in interleaved rounds so that drift of a shared machine falls on all alike.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::bench {

struct Contender {
  std::string name;
  // Sends `count` requests one after another; gives how many failed.
  std::function<int(int count)> sendSequence;
};

struct ContenderCost {
  std::string name;
  // Means per request of each round.
  std::vector<double> wallMicros;
  // The sending side's own work, user space and its system calls: the calling thread plus the
  // threads in `helperClocks` (an I/O loop the caller hands its requests to).
  std::vector<double> senderCpuMicros;
  int failures = 0;
};

// Warms each contender up, then runs `rounds` rounds; in each, every contender in turn sends
// `perRound` sequential requests. `helperClocks` are CPU-time clocks of threads whose work is
// counted with the caller's, for every contender alike.
std::vector<ContenderCost> measureRounds(const std::vector<Contender>& contenders, int rounds,
                                         int perRound,
                                         const std::vector<clockid_t>& helperClocks = {});

}  // namespace quorvane::bench
