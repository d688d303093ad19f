// The claim engine's benchmarks, one function per sub-command of claim_engine_bench. Each returns
// the program's exit code: 0 when it ran (whether or not a goal was met), 1 when it could not.
#pragma once

namespace quorvane::bench {

struct ReactionFlags {
  int passes = 1000;
};
int runReaction(const ReactionFlags& flags);

struct TickFlags {
  int ticks = 1000;
  double interval = 0.01;
};
int runTicks(const TickFlags& flags);

struct CostFlags {
  int seconds = 30;
  int claimers = 50;
  double interval = 0.1;
  // The fake in this process: simpler, but its CPU then counts against the engine.
  bool inProcess = false;
};
int runCost(const CostFlags& flags);

}  // namespace quorvane::bench
