// The program the child-process tests run: it does what its arguments say, in their order.
//   --say TEXT        TEXT as a line on standard output
//   --crlf            later lines end in "\r\n"
//   --complain TEXT   TEXT as a line on standard error
//   --env NAME        NAME=<its value, or "(unset)"> on standard output
//   --flood BYTES     that many bytes on standard output, in one go
//   --spin MS         busy for that long, for a CPU time to show
//   --exit CODE       ends with that status
//   --wait-for-stop   until asked to stop as the tools are, then ends with 0
//   --ignore-stop     never ends by itself and ignores being asked to
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "tools/loopback_http/stop_requests.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Bytes as given: text mode would turn "\n" into "\r\n" and "\r\n" into "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // First, as the tools do: a stop asked for from here on waits for wait().
  quorvane::loopback::StopRequests stopRequests;
  const char* lineEnd = "\n";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--say") {
      std::printf("%s%s", value, lineEnd);
      std::fflush(stdout);
      ++i;
    } else if (arg == "--crlf") {
      lineEnd = "\r\n";
    } else if (arg == "--complain") {
      std::fprintf(stderr, "%s\n", value);
      ++i;
    } else if (arg == "--env") {
      const char* set = std::getenv(value);
      std::printf("%s=%s%s", value, set != nullptr ? set : "(unset)", lineEnd);
      std::fflush(stdout);
      ++i;
    } else if (arg == "--flood") {
      const std::string bytes(std::strtoul(value, nullptr, 10), 'x');
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      std::fflush(stdout);
      ++i;
    } else if (arg == "--spin") {
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::strtol(value, nullptr, 10));
      volatile unsigned long spins = 0;
      while (std::chrono::steady_clock::now() < until) spins = spins + 1;
      ++i;
    } else if (arg == "--exit") {
      return static_cast<int>(std::strtol(value, nullptr, 10));
    } else if (arg == "--wait-for-stop") {
      stopRequests.wait();
      return 0;
    } else if (arg == "--ignore-stop") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  return 0;
}
