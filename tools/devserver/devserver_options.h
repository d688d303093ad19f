#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace quorvane::devserver {

struct Options {
  std::string platformUrl;  // empty: the build setting
  std::uint16_t port = 0;   // 0: any free port
  std::string extraCaFile;
  std::string historyFile;  // empty: claims are not recorded
  std::string saveDir;      // empty: the page has no save dialog here and downloads instead
};

// --platform-url URL, --listen 127.0.0.1:PORT, --extra-ca FILE, --history-file FILE, --save-dir
// DIR. Any listen address but loopback 127.0.0.1 is refused.
Result<Options> parseOptions(const std::vector<std::string>& args);

}  // namespace quorvane::devserver
