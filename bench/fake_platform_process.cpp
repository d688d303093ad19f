#include "bench/fake_platform_process.h"

namespace quorvane::bench {

namespace {

constexpr std::string_view kUrlPrefix = "fake-platform url=";

}  // namespace

std::expected<std::unique_ptr<FakePlatformProcess>, std::string> FakePlatformProcess::start(
    const std::string& program, const std::string& logPath) {
  auto child = std::make_unique<test_support::ChildProcess>(
      std::vector<std::string>{program, "--log"},
      test_support::ChildOptions{.stderrPath = logPath});
  if (!child->started()) return std::unexpected(program + ": not started");
  auto line = child->readLineWithin(std::chrono::seconds(10));
  if (!line) return std::unexpected("no address line: " + line.error());
  line->pop_back();
  if (!line->starts_with(kUrlPrefix)) return std::unexpected("unexpected first line: " + *line);
  std::unique_ptr<FakePlatformProcess> process(new FakePlatformProcess(std::move(child)));
  process->baseUrl_ = line->substr(kUrlPrefix.size());
  return process;
}

std::expected<std::chrono::microseconds, std::string> FakePlatformProcess::stop() {
  auto end = child_->stop();
  if (!end) return std::unexpected(end.error());
  return end->cpu;
}

}  // namespace quorvane::bench
