#include "tools/devserver/bridge_handler.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "shell/save_file.h"
#include "tools/devserver/page_routes.h"
#include "tools/loopback_http/http_request_parser.h"

namespace quorvane::devserver {

namespace {

loopback::ServerReply answer(int status, std::string body,
                             std::string contentType = "application/json; charset=utf-8") {
  loopback::ServerReply reply;
  reply.response.status = status;
  reply.response.headers = {{"Content-Type", std::move(contentType)},
                            {"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"}};
  reply.response.body = std::move(body);
  return reply;
}

// Replacing bad UTF-8 rather than throwing: an answer must always go out.
std::string dumpSafely(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

loopback::ServerReply refuse(int status, std::string_view why) {
  return answer(status, dumpSafely(nlohmann::json{{"error", why}}));
}

}  // namespace

BridgeHandler::BridgeHandler(backend::Binding binding, std::string token,
                             std::filesystem::path saveDir)
    : binding_(binding), token_(std::move(token)), saveDir_(std::move(saveDir)) {}

std::string BridgeHandler::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_.load());
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how much
// of a guess was right. It reads token_.size() bytes from both sides, so the lengths are compared
// first. An empty token matches nothing.
bool BridgeHandler::tokenMatches(const std::string& given) const {
  return given.size() == token_.size() && !token_.empty() &&
         CRYPTO_memcmp(given.data(), token_.data(), token_.size()) == 0;
}

loopback::ServerReply BridgeHandler::handle(loopback::HttpRequest request,
                                            const loopback::ConnectionInfo&) {
  if (port_.load() == 0) return refuse(503, "not ready");
  // A page from another site, or a rebound DNS name, must not reach the
  // backend: the host must be ours and a browser's Origin our own.
  auto host = loopback::findHeader(request.headers, "Host");
  if (!host || *host != origin().substr(7)) return refuse(403, "forbidden");
  auto requestOrigin = loopback::findHeader(request.headers, "Origin");
  if (requestOrigin && *requestOrigin != origin()) return refuse(403, "forbidden");

  constexpr std::string_view kBridge = "/bridge/";
  if (request.path.starts_with(kBridge)) {
    auto token = loopback::findHeader(request.headers, kTokenHeader);
    if (!token || !tokenMatches(*token)) return refuse(403, "forbidden");
    std::string_view operation = std::string_view(request.path).substr(kBridge.size());
    const auto& names = backend::Binding::operationNames();
    if (std::find(names.begin(), names.end(), operation) == names.end()) {
      return refuse(404, "unknown operation");
    }
    if (request.method != "POST") return refuse(405, "use POST");
    return bridgeCall(request, operation);
  }
  if (request.path == "/save") {
    auto token = loopback::findHeader(request.headers, kTokenHeader);
    if (!token || !tokenMatches(*token)) return refuse(403, "forbidden");
    if (saveDir_.empty()) return refuse(404, "not found");
    if (request.method != "POST") return refuse(405, "use POST");
    return save(request);
  }
  if (request.method == "GET" || request.method == "HEAD") {
    if (auto page = servePage(request.path, !saveDir_.empty())) return std::move(*page);
  }
  return refuse(404, "not found");
}

// An empty body counts as "[]", a call without arguments. A failed operation still answers 200,
// with its text under "error" where success has "ok"; other statuses mean the request never
// reached the binding.
loopback::ServerReply BridgeHandler::bridgeCall(const loopback::HttpRequest& request,
                                                std::string_view operation) const {
  auto result =
      binding_.call(operation, request.body.empty() ? std::string_view("[]") : request.body);
  if (!result) return answer(200, dumpSafely(nlohmann::json{{"error", result.error()}}));
  return answer(200, dumpSafely(nlohmann::json{{"ok", std::move(*result)}}));
}

loopback::ServerReply BridgeHandler::save(const loopback::HttpRequest& request) const {
  auto asked = shell::decodeSaveRequest(request.body);
  if (!asked) return answer(200, dumpSafely(nlohmann::json{{"error", asked.error()}}));
  // The window's dialog only offers the name; here it is the place, so it must
  // stay a name on every system (a backslash or a drive climbs out on Windows).
  const std::filesystem::path name(
      std::u8string(asked->suggestedName.begin(), asked->suggestedName.end()));
  if (name != name.filename()) {
    return answer(200, dumpSafely(nlohmann::json{{"error", "the save needs a plain file name"}}));
  }
  const std::filesystem::path file = saveDir_ / name;
  if (auto written = shell::writeTextFile(file, asked->text); !written) {
    return answer(200, dumpSafely(nlohmann::json{{"error", written.error()}}));
  }
  return answer(200, dumpSafely(nlohmann::json{{"ok", nlohmann::json::parse(shell::savedAsReplyJson(
                                                          shell::savedFileName(file)))}}));
}

}  // namespace quorvane::devserver
