// quorvane-devserver: the backend's bound operations over loopback HTTP, so the
// backend can be driven without a window (browser tests, scripts, benchmarks).

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/app.h"
#include "backend/binding.h"
#include "tools/devserver/bridge_handler.h"
#include "tools/devserver/devserver_options.h"
#include "tools/devserver/random_hex.h"
#include "tools/devserver/server_limits.h"
#include "tools/loopback_http/stop_requests.h"

namespace {

int failStart(const std::string& why) {
  std::fprintf(stderr, "quorvane-devserver: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Tools read our output from a pipe while we run: every line must arrive at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  auto options = quorvane::devserver::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return failStart(options.error().message);

  quorvane::platform::ClientOptions clientOptions;
  if (!options->extraCaFile.empty()) {
    std::ifstream in(options->extraCaFile);
    std::stringstream pem;
    pem << in.rdbuf();
    if (!in || pem.str().empty())
      return failStart("cannot read --extra-ca " + options->extraCaFile);
    clientOptions.extraCaPem = pem.str();
  }

  // Before any thread starts.
  quorvane::loopback::StopRequests stopRequests;

  quorvane::backend::AppOptions appOptions;
  appOptions.platformBaseUrl = options->platformUrl;
  appOptions.client = clientOptions;
  appOptions.historyFile = options->historyFile;
  auto created = quorvane::backend::App::create(std::move(appOptions));
  if (!created) return failStart(created.error().message);
  quorvane::backend::App& app = **created;
  std::stop_source windowClosed;
  app.startup({windowClosed.get_token()});

  const std::string token = quorvane::devserver::randomHex(24);
  if (token.empty()) return failStart("no randomness for the token");
  quorvane::devserver::BridgeHandler handler(quorvane::backend::Binding(app), token,
                                             options->saveDir);
  auto server = quorvane::loopback::HttpServer::start(options->port, nullptr, handler,
                                                      quorvane::devserver::serverLimits());
  if (!server) return failStart(server.error());
  handler.setPort((*server)->port());
  std::printf("quorvane-devserver url=%s/ token=%s\n", handler.origin().c_str(), token.c_str());
  // The page learns the token from the address's fragment, which a browser never sends: no
  // request can fetch it from the server.
  std::fprintf(stderr, "quorvane-devserver: open %s/#token=%s in a browser\n",
               handler.origin().c_str(), token.c_str());

  stopRequests.wait();
  windowClosed.request_stop();
  // The engine first: lookups still in flight are abandoned, so connection threads waiting on
  // them are answered at once and the server's join below does not wait out a hung platform.
  app.loop().shutdown();
  server->reset();
  return 0;
}
