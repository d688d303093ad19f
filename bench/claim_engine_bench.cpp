// claim_engine_bench: reaction time, tick accuracy and cost per claimer of the claim engine,
// against the fake platform on loopback. Prints figures; not a test.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/engine_benches.h"

namespace {

// Must stay a view of a string literal, because usage() passes data() to fputs, which needs the
// terminating null.
constexpr std::string_view kUsage =
    "usage: claim_engine_bench reaction [--passes N]\n"
    "       claim_engine_bench ticks [--ticks N] [--interval SECONDS]\n"
    "       claim_engine_bench cost [--seconds N] [--claimers N] [--interval SECONDS] "
    "[--in-process]\n";

// Accepts a number only when the whole text is used up and the value is above zero: "10" passes,
// while "10s", "0" and "-1" are refused.
template <class T>
bool parseNumber(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out > 0;
}

// Reads "--name value" pairs after the sub-command; `take` handles one and says whether it knew it.
template <class Take>
bool parsePairs(int argc, char** argv, Take take) {
  // Starts at 2, past the program name and the sub-command.
  for (int i = 2; i < argc; ++i) {
    const std::string_view name = argv[i];
    // This flag has no value, so it is handed on with an empty one and the next argument is read
    // as a name. The reaction and ticks handlers do not know it and refuse it, which ends in the
    // usage text.
    if (name == "--in-process") {
      if (!take(name, std::string_view{})) return false;
      continue;
    }
    // A name at the end of the line with nothing after it fails here. Otherwise ++i consumes the
    // value, so the loop moves on to the next name.
    if (i + 1 >= argc || !take(name, std::string_view(argv[++i]))) return false;
  }
  return true;
}

int usage() {
  std::fputs(kUsage.data(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane::bench;
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "reaction") {
    ReactionFlags flags;
    const bool ok = parsePairs(argc, argv, [&](std::string_view name, std::string_view value) {
      // An unknown name and a bad value both give false, so either one stops the parsing and
      // prints the usage text.
      return name == "--passes" && parseNumber(value, flags.passes);
    });
    return ok ? runReaction(flags) : usage();
  }
  if (command == "ticks") {
    TickFlags flags;
    const bool ok = parsePairs(argc, argv, [&](std::string_view name, std::string_view value) {
      if (name == "--ticks") return parseNumber(value, flags.ticks);
      return name == "--interval" && parseNumber(value, flags.interval);
    });
    return ok ? runTicks(flags) : usage();
  }
  if (command == "cost") {
    CostFlags flags;
    const bool ok = parsePairs(argc, argv, [&](std::string_view name, std::string_view value) {
      // The assignment yields true, which also tells parsePairs that the flag was known.
      if (name == "--in-process") return flags.inProcess = true;
      if (name == "--seconds") return parseNumber(value, flags.seconds);
      if (name == "--claimers") return parseNumber(value, flags.claimers);
      return name == "--interval" && parseNumber(value, flags.interval);
    });
    return ok ? runCost(flags) : usage();
  }
  return usage();
}
