// quorvane-fake-platform: the fake work platform as a program, for the demo and manual runs.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/loopback_http/stop_requests.h"
#include "tools/sandbox/control_api.h"
#include "tools/sandbox/fake_platform.h"
#include "tools/sandbox/request_timing.h"

namespace {

struct Flags {
  std::uint16_t port = 0;
  bool tls = false;
  bool http2 = false;
  bool sandbox = false;
  bool log = false;
  bool control = false;
  bool hang = false;
  std::size_t freshItems = 0;
  std::optional<std::string> caOut;
  std::optional<std::string> timingOut;
};

constexpr std::string_view kUsage =
    "usage: quorvane-fake-platform [--listen 127.0.0.1:PORT] [--tls [--http2] [--ca-out FILE]] "
    "[--sandbox] [--log] [--control] [--hang] [--fresh-items N] [--timing FILE]\n";

std::optional<std::uint16_t> parseListen(std::string_view value) {
  constexpr std::string_view kHost = "127.0.0.1:";
  if (!value.starts_with(kHost)) return std::nullopt;
  value.remove_prefix(kHost.size());
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  if (ec != std::errc{} || end != value.data() + value.size() || value.empty()) {
    return std::nullopt;
  }
  return port;
}

std::optional<Flags> parseFlags(int argc, char** argv) {
  Flags flags;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--listen" && hasValue) {
      const auto port = parseListen(argv[++i]);
      if (!port) {
        std::fputs("quorvane-fake-platform: --listen takes 127.0.0.1:PORT\n", stderr);
        return std::nullopt;
      }
      flags.port = *port;
    } else if (arg == "--ca-out" && hasValue) {
      flags.caOut = argv[++i];
    } else if (arg == "--timing" && hasValue) {
      flags.timingOut = argv[++i];
    } else if (arg == "--fresh-items" && hasValue) {
      const std::string_view value = argv[++i];
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), flags.freshItems);
      if (ec != std::errc{} || end != value.data() + value.size() || value.empty()) {
        std::fputs("quorvane-fake-platform: --fresh-items takes a count\n", stderr);
        return std::nullopt;
      }
    } else if (arg == "--hang") {
      flags.hang = true;
    } else if (arg == "--tls") {
      flags.tls = true;
    } else if (arg == "--http2") {
      flags.http2 = true;
    } else if (arg == "--sandbox") {
      flags.sandbox = true;
    } else if (arg == "--log") {
      flags.log = true;
    } else if (arg == "--control") {
      flags.control = true;
    } else {
      return std::nullopt;
    }
  }
  if (flags.caOut && !flags.tls) {
    std::fputs("quorvane-fake-platform: --ca-out needs --tls\n", stderr);
    return std::nullopt;
  }
  if (flags.http2 && !flags.tls) {
    std::fputs("quorvane-fake-platform: --http2 needs --tls\n", stderr);
    return std::nullopt;
  }
  return flags;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Flags> flags = parseFlags(argc, argv);
  if (!flags) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }

  // Before any thread starts.
  quorvane::loopback::StopRequests stopRequests;

  quorvane::fake::FakePlatformOptions options;
  options.port = flags->port;
  options.tls = flags->tls;
  options.http2 = flags->http2;
  options.sandbox = flags->sandbox;
  options.freshItemsPerList = flags->freshItems;
  if (flags->log) {
    // Method and path only: header values include the worker's login cookie.
    options.onRequest = [](std::string_view method, std::string_view path) {
      std::fprintf(stderr, "fake-platform: %.*s %.*s\n", static_cast<int>(method.size()),
                   method.data(), static_cast<int>(path.size()), path.data());
    };
  }
  auto platform = quorvane::fake::FakePlatform::start(std::move(options));
  if (!platform) {
    std::fprintf(stderr, "quorvane-fake-platform: %s\n", platform.error().c_str());
    return 1;
  }

  if (flags->hang) {
    for (const auto endpoint :
         {quorvane::fake::Endpoint::List, quorvane::fake::Endpoint::Claim,
          quorvane::fake::Endpoint::Label, quorvane::fake::Endpoint::UserInfo}) {
      (*platform)->script(endpoint, quorvane::fake::Reply::hang());
    }
  }

  std::string caPath = (*platform)->caCertPath();
  if (flags->caOut) {
    if (!writeFile(*flags->caOut, (*platform)->caCertPem())) {
      std::fprintf(stderr, "quorvane-fake-platform: cannot write %s\n", flags->caOut->c_str());
      return 1;
    }
    caPath = std::filesystem::absolute(*flags->caOut).string();
  }
  std::unique_ptr<quorvane::fake::ControlServer> control;
  if (flags->control) {
    auto started = quorvane::fake::ControlServer::start(**platform);
    if (!started) {
      std::fprintf(stderr, "quorvane-fake-platform: control: %s\n", started.error().c_str());
      return 1;
    }
    control = std::move(*started);
  }
  std::string firstLine = "fake-platform url=" + (*platform)->baseUrl();
  if (flags->tls) firstLine += " ca=" + caPath;
  if (control) firstLine += " control=" + control->baseUrl();
  std::printf("%s\n", firstLine.c_str());
  std::fflush(stdout);

  stopRequests.wait();
  // Written once at the end rather than per request, so that measuring costs the replies nothing.
  if (flags->timingOut &&
      !writeFile(*flags->timingOut, quorvane::fake::requestTimingLines((*platform)->requests()))) {
    std::fprintf(stderr, "quorvane-fake-platform: cannot write %s\n", flags->timingOut->c_str());
  }
  control.reset();  // it calls into the platform
  platform->reset();
  return 0;
}
