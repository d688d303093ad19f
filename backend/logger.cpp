/*
 * Builds one timestamped line per message and hands it to a sink, by default a locked, flushed
 * write to standard error. Copies of a logger share the same sink.
 */
#include "backend/logger.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace quorvane::backend {

namespace {

void writeToStandardError(std::string_view line) {
  // One write per line keeps lines of concurrent calls whole.
  static std::mutex* const mutex = new std::mutex;
  // The mutex is allocated once and never freed, so logging still works while static objects are
  // being destroyed at exit.
  std::lock_guard guard(*mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Logger::Logger() : Logger(Sink(writeToStandardError)) {}

Logger::Logger(Sink sink) : sink_(std::make_shared<const Sink>(std::move(sink))) {}

std::string Logger::prefix(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // Fills a local buffer; plain localtime would share one between threads.
  localtime_r(&t, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void Logger::log(std::string_view message) const {
  std::string line = prefix(std::chrono::system_clock::now());
  line.reserve(line.size() + message.size() + 1);
  // Escapes both kinds of break, so the only real newline is the one appended at the end.
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  (*sink_)(line);
}

}  // namespace quorvane::backend
