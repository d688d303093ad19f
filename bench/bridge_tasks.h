// Claim tasks started the way the page starts them: StartAccountTask through the dev server's
// loopback bridge, with the configuration object the page builds. Only the program's outside is
// used, so the benchmark keeps working whatever the engine inside looks like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane::bench {

// What the dev server's first line says: "quorvane-devserver url=http://127.0.0.1:PORT/ token=HEX".
struct DevServerAddress {
  std::uint16_t port = 0;
  std::string token;
};

std::expected<DevServerAddress, std::string> readDevServerLine(std::string_view line);

struct TaskSettings {
  std::size_t count = 1;
  double interval = 0.1;  // seconds, as the page sends it
  std::string taskType = "audittask";
};

// Starts `settings.count` tasks over one keep-alive bridge connection, then closes it, so that no
// connection thread of the dev server outlives the start. `cookie` is sent, never shown: a
// failure names the call and the dev server's answer, which never quotes it.
std::expected<void, std::string> startTasksThroughBridge(const DevServerAddress& server,
                                                         const TaskSettings& settings,
                                                         const std::string& cookie);

}  // namespace quorvane::bench
