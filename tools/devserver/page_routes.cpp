#include "tools/devserver/page_routes.h"

#include <nlohmann/json.hpp>

#include "backend/binding.h"
#include "tools/devserver/random_hex.h"

#if QUORVANE_DEVSERVER_SERVES_PAGE
#include "app/page_tree/page_tree.h"
#endif

namespace quorvane::devserver {

namespace {

constexpr std::string_view kBridgeScript = {
#include "tools/devserver/dev_bridge.js.inc"
};

// Leaves the text as it was when the marker is absent, so the marker passed in has to match the
// script's spelling exactly.
void replaceOnce(std::string& text, std::string_view marker, std::string_view value) {
  if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
}

loopback::ServerReply pageReply(std::string body, std::string_view mimeType,
                                const std::string& scriptNonce) {
  loopback::ServerReply reply;
  reply.response.status = 200;
  std::string scripts = "script-src 'self'";
  // An empty nonce adds no source, so such a reply allows scripts from this origin but no inline
  // ones.
  if (!scriptNonce.empty()) scripts += " 'nonce-" + scriptNonce + "'";
  reply.response.headers = {
      {"Content-Type", std::string(mimeType)},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'self'; " + scripts +
                                      "; style-src 'self'; img-src 'self' https: data:; "
                                      "connect-src 'self'; frame-ancestors 'none'"}};
  reply.response.body = std::move(body);
  return reply;
}

}  // namespace

std::optional<loopback::ServerReply> servePage([[maybe_unused]] std::string_view path,
                                               [[maybe_unused]] bool offersSave) {
#if QUORVANE_DEVSERVER_SERVES_PAGE
  const app::PageFile* file = app::findPageFile(path);
  if (file == nullptr) return std::nullopt;
  std::string body(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
  if (file->path != "index.html") return pageReply(std::move(body), file->mimeType, "");

  std::string script(kBridgeScript);
  // JSON texts are valid JavaScript literals.
  replaceOnce(script, "/*@OPERATIONS@*/ []",
              nlohmann::json(backend::Binding::operationNames()).dump());
  replaceOnce(script, "/*@OFFERS_SAVE@*/ false", offersSave ? "true" : "false");
  const std::string scriptNonce = randomHex(16);
  const std::string tag = "<script nonce=\"" + scriptNonce + "\">" + script + "</script>";
  auto head = body.find("<head>");
  if (head == std::string::npos) return std::nullopt;
  body.insert(head + 6, tag);
  return pageReply(std::move(body), file->mimeType, scriptNonce);
#else
  return std::nullopt;
#endif
}

}  // namespace quorvane::devserver
