#include "tools/sandbox/control_api.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/loopback_http/http_server.h"

namespace quorvane::fake {

using loopback::ConnectionInfo;
using loopback::HttpRequest;
using loopback::HttpServer;
using loopback::RequestHandler;
using loopback::ServerReply;

namespace {

using Json = nlohmann::json;

// A request the control API refuses, with the status and the reason to answer.
struct Refusal {
  int status;
  std::string reason;
};

Item itemFrom(const Json& member) {
  Item item;
  item.taskID = member.value("taskID", item.taskID);
  item.clueID = member.value("clueID", item.clueID);
  item.brief = member.value("brief", item.brief);
  item.step = member.value("step", item.step);
  item.subject = member.value("subject", item.subject);
  item.state = member.value("state", item.state);
  item.stepName = member.value("stepName", item.stepName);
  item.subjectName = member.value("subjectName", item.subjectName);
  item.clueType = member.value("clueType", item.clueType);
  item.clueTypeName = member.value("clueTypeName", item.clueTypeName);
  item.stateName = member.value("stateName", item.stateName);
  item.createTime = member.value("createTime", item.createTime);
  item.dispatchTime = member.value("dispatchTime", item.dispatchTime);
  return item;
}

std::optional<Endpoint> endpointNamed(std::string_view name) {
  static const std::map<std::string_view, Endpoint> kNames = {{"list", Endpoint::List},
                                                              {"claim", Endpoint::Claim},
                                                              {"label", Endpoint::Label},
                                                              {"userInfo", Endpoint::UserInfo}};
  const auto found = kNames.find(name);
  if (found == kNames.end()) return std::nullopt;
  return found->second;
}

std::string taskTypeOf(const Json& body) {
  const std::string taskType = body.at("taskType").get<std::string>();
  if (taskType != kAuditTask && taskType != kProduceTask) {
    throw std::invalid_argument("taskType must be audittask or producetask");
  }
  return taskType;
}

Json claimsJson(const FakePlatform& platform) {
  Json list = Json::array();
  for (const ClaimRecord& claim : platform.claims()) {
    list.push_back({{"taskType", claim.taskType},
                    {"id", claim.id},
                    {"cookie", claim.cookie ? Json(*claim.cookie) : Json(nullptr)}});
  }
  return Json{{"claims", std::move(list)}};
}

// Runs one control request against the platform; the answer's body, or why it was refused.
std::expected<Json, Refusal> perform(FakePlatform& platform, const HttpRequest& request) {
  constexpr std::string_view kPrefix = "/__control/";
  if (!request.path.starts_with(kPrefix)) return std::unexpected(Refusal{404, "not found"});
  const std::string_view action = std::string_view(request.path).substr(kPrefix.size());
  const bool isGet = action == "claims";
  const bool isPost = action == "items" || action == "users" || action == "labels" ||
                      action == "script" || action == "clear-scripts";
  if (!isGet && !isPost) return std::unexpected(Refusal{404, "not found"});
  if (request.method != (isGet ? "GET" : "POST")) {
    return std::unexpected(Refusal{405, "method not allowed"});
  }
  if (isGet) return claimsJson(platform);

  const Json body = request.body.empty() ? Json::object() : Json::parse(request.body);
  if (!body.is_object()) return std::unexpected(Refusal{400, "the body must be a JSON object"});
  if (action == "items") {
    std::vector<Item> items;
    for (const Json& member : body.at("items")) items.push_back(itemFrom(member));
    platform.addItems(taskTypeOf(body), std::move(items));
  } else if (action == "users") {
    platform.addUserData(body.at("cookie").get<std::string>(), body.at("data"));
  } else if (action == "labels") {
    platform.setLabels(taskTypeOf(body), body.at("filter"));
  } else if (action == "script") {
    const auto endpoint = endpointNamed(body.at("endpoint").get<std::string>());
    if (!endpoint)
      return std::unexpected(Refusal{400, "endpoint must be list, claim, label or userInfo"});
    Reply reply = body.value("hang", false)
                      ? Reply::hang()
                      : Reply::json(body.at("body"), body.value("status", 200));
    if (body.contains("headers")) {
      for (const auto& [name, value] : body.at("headers").items()) {
        reply.headers.emplace_back(name, value.get<std::string>());
      }
    }
    if (body.contains("times")) {
      platform.scriptNext(*endpoint, std::move(reply), body.at("times").get<std::size_t>());
    } else {
      platform.script(*endpoint, std::move(reply));
    }
  } else {
    platform.clearScripts();
  }
  return Json{{"ok", true}};
}

}  // namespace

struct ControlServer::Impl final : RequestHandler {
  explicit Impl(FakePlatform& platform) : platform(platform) {}
  ~Impl() override { server.reset(); }  // its connection threads call handle()

  ServerReply handle(HttpRequest request, const ConnectionInfo&) override {
    ServerReply out;
    out.response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    std::expected<Json, Refusal> result;
    try {
      result = perform(platform, request);
    } catch (const Json::exception& e) {
      result = std::unexpected(Refusal{400, e.what()});
    } catch (const std::invalid_argument& e) {
      result = std::unexpected(Refusal{400, e.what()});
    }
    if (result) {
      out.response.body = result->dump();
    } else {
      out.response.status = result.error().status;
      out.response.body = Json{{"error", result.error().reason}}.dump();
    }
    return out;
  }
  void replyGoingOut(std::uint64_t) override {}

  FakePlatform& platform;
  std::unique_ptr<HttpServer> server;
};

std::expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start(
    FakePlatform& platform, std::uint16_t port) {
  auto impl = std::make_unique<Impl>(platform);
  auto server = HttpServer::start(port, nullptr, *impl);
  if (!server) return std::unexpected(server.error());
  impl->server = std::move(*server);
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(impl)));
}

ControlServer::ControlServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() = default;

std::string ControlServer::baseUrl() const {
  return fmt::format("http://127.0.0.1:{}", port());
}

std::uint16_t ControlServer::port() const {
  return impl_->server->port();
}

}  // namespace quorvane::fake
