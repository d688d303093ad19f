#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "backend/binding.h"
#include "tools/loopback_http/http_server.h"

namespace quorvane::devserver {

// Answers the developer bridge: POST /bridge/<Operation> with the token header
// and a JSON array of arguments. Only callers that know the token and come
// from the server's own origin get through; the token never leaves this
// process except on standard output and error, and no answer carries it.
//
// With a save folder it also stands in for the window's save dialog: POST /save
// with the token and saveFileAs's request ({"name", "text"}) writes the text
// into that folder under the name, as the window writes a file (the same
// writeTextFile), and answers the window's reply ({"saved": true, "fileName"}).
class BridgeHandler : public loopback::RequestHandler {
 public:
  BridgeHandler(backend::Binding binding, std::string token, std::filesystem::path saveDir = {});

  // The port is known only once the server listens; until then every request is refused.
  void setPort(std::uint16_t port) { port_.store(port); }
  std::string origin() const;

  loopback::ServerReply handle(loopback::HttpRequest request,
                               const loopback::ConnectionInfo& connection) override;
  void replyGoingOut(std::uint64_t) override {}

  static constexpr const char* kTokenHeader = "X-Quorvane-Token";

 private:
  loopback::ServerReply bridgeCall(const loopback::HttpRequest& request,
                                   std::string_view operation) const;
  loopback::ServerReply save(const loopback::HttpRequest& request) const;
  bool tokenMatches(const std::string& given) const;

  backend::Binding binding_;
  const std::string token_;
  const std::filesystem::path saveDir_;
  std::atomic<std::uint16_t> port_{0};
};

}  // namespace quorvane::devserver
