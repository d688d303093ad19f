#include "tools/sandbox/fake_platform.h"

#include <fmt/format.h>

#include <random>
#include <thread>

#include "tools/loopback_http/alpn.h"
#include "tools/loopback_http/http_server.h"
#include "tools/loopback_http/stop_signal.h"
#include "tools/sandbox/connection_log.h"
#include "tools/sandbox/endpoint_route.h"
#include "tools/sandbox/fresh_items.h"
#include "tools/sandbox/gzip.h"
#include "tools/sandbox/item_pool.h"
#include "tools/sandbox/label_book.h"
#include "tools/sandbox/platform_reply.h"
#include "tools/sandbox/reply_script.h"
#include "tools/sandbox/request_log.h"
#include "tools/sandbox/sandbox_items.h"
#include "tools/sandbox/tls_host.h"
#include "tools/sandbox/tls_material.h"
#include "tools/sandbox/user_directory.h"

namespace quorvane::fake {

using loopback::BodyPacing;
using loopback::ConnectionInfo;
using loopback::findHeader;
using loopback::HttpRequest;
using loopback::HttpResponse;
using loopback::HttpServer;
using loopback::RequestHandler;
using loopback::ServerReply;
using loopback::StopSignal;

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::size_t kSandboxSeedItems = 15;
constexpr std::size_t kSandboxMaxUnclaimed = 60;

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  return findHeader(headers, name).has_value();
}

nlohmann::ordered_json profileJson(const UserProfile& profile) {
  nlohmann::ordered_json data;
  data["roleLinks"] = profile.roleLinks;
  data["roleNames"] = profile.roleNames;
  data["userName"] = profile.userName;
  data["avatar"] = profile.avatar;
  return data;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return findHeader(headers, name);
}

Reply Reply::answer(int status, std::string body, std::vector<Header> headers) {
  Reply reply;
  reply.action = Action::Answer;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

Reply Reply::json(nlohmann::json body, int status) {
  return answer(status, body.dump());
}

Reply Reply::redirect(int status, std::string location) {
  std::vector<Header> headers;
  if (!location.empty()) headers.emplace_back("Location", std::move(location));
  return answer(status, {}, std::move(headers));
}

Reply Reply::hang() {
  Reply reply;
  reply.action = Action::Hang;
  return reply;
}

Reply Reply::reset() {
  Reply reply;
  reply.action = Action::Reset;
  return reply;
}

Reply Reply::resetStream() {
  Reply reply;
  reply.action = Action::ResetStream;
  return reply;
}

Reply Reply::drip(std::size_t bytes, std::chrono::milliseconds every) {
  return usual().dripping(bytes, every);
}

Reply Reply::resetAfter(std::size_t bytes) {
  return usual().resettingAfter(bytes);
}

Reply Reply::bulk(std::size_t bytes) {
  Reply reply = answer(200, {});
  reply.bulkBytes = bytes;
  return reply;
}

Reply Reply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

Reply Reply::dripping(std::size_t bytes, std::chrono::milliseconds every) && {
  dripBytes = bytes;
  dripEvery = every;
  return std::move(*this);
}

Reply Reply::resettingAfter(std::size_t bytes) && {
  resetAfterBytes = bytes;
  return std::move(*this);
}

struct FakePlatform::Impl final : RequestHandler {
  FakePlatformOptions options;
  std::optional<ServerTls> tls;
  std::optional<TemporaryPemFile> caFile;
  ItemPool pool;
  LabelBook labels;
  UserDirectory users;
  ReplyScript script;
  RequestLog log;
  ConnectionLog connections;
  FreshItemMaker fresh;
  std::atomic<bool> compress{false};
  // Used by start() and then only by the feeder thread.
  SandboxItemMaker sandboxMaker{std::random_device{}()};
  std::mt19937 sandboxRandom{std::random_device{}()};
  StopSignal sandboxStop;
  std::thread sandboxFeeder;
  std::unique_ptr<HttpServer> server;

  ~Impl() override {
    // Connection threads call into the members below, so they go first.
    server.reset();
    sandboxStop.trigger();
    if (sandboxFeeder.joinable()) sandboxFeeder.join();
  }

  ServerReply handle(HttpRequest request, const ConnectionInfo& connection) override;
  void replyGoingOut(std::uint64_t ticket) override { log.markReplied(ticket, Clock::now()); }
  void connectionReady(const ConnectionInfo& connection) override {
    connections.append(ConnectionRecord{.number = connection.number,
                                        .tls = connection.tls,
                                        .tlsResumed = connection.tlsResumed,
                                        .http2 = connection.http2});
  }

  HttpResponse usualResponse(const std::optional<Route>& route, const RecordedRequest& request);
  void seedSandbox();
  void feedSandbox();
};

ServerReply FakePlatform::Impl::handle(HttpRequest request, const ConnectionInfo& connection) {
  RecordedRequest recorded;
  recorded.receivedAt = Clock::now();
  recorded.connection = connection.number;
  recorded.tls = connection.tls;
  recorded.tlsResumed = connection.tlsResumed;
  recorded.httpVersion = std::move(request.version);
  recorded.requestOnConnection = connection.requestOrdinal;
  recorded.method = std::move(request.method);
  recorded.path = std::move(request.path);
  recorded.query = std::move(request.query);
  recorded.headers = std::move(request.headers);
  recorded.body = std::move(request.body);
  if (options.onRequest) options.onRequest(recorded.method, recorded.path);

  const std::optional<Route> route = routeOf(recorded.path);
  const Reply reply =
      script.pick(route ? std::optional(route->endpoint) : std::nullopt, recorded.path);

  ServerReply out;
  out.delay = reply.delay;
  out.pacing = BodyPacing{.dripBytes = reply.dripBytes,
                          .dripEvery = reply.dripEvery,
                          .resetAfterBytes = reply.resetAfterBytes,
                          .bulkBytes = reply.bulkBytes};
  switch (reply.action) {
    case Reply::Action::Hang:
      out.action = ServerReply::Action::Hang;
      break;
    case Reply::Action::Reset:
      out.action = ServerReply::Action::Reset;
      break;
    case Reply::Action::ResetStream:
      out.action = ServerReply::Action::ResetStream;
      break;
    case Reply::Action::Answer:
      out.response.status = reply.status;
      if (!hasHeader(reply.headers, "Content-Type")) {
        out.response.headers.emplace_back("Content-Type", kJsonType);
      }
      out.response.headers.insert(out.response.headers.end(), reply.headers.begin(),
                                  reply.headers.end());
      out.response.body = reply.body;
      break;
    case Reply::Action::Usual:
      out.response = usualResponse(route, recorded);
      break;
  }

  if (out.action == ServerReply::Action::Answer && compress.load() && !out.response.body.empty() &&
      !hasHeader(out.response.headers, "Content-Encoding")) {
    const std::optional<std::string> acceptEncoding = recorded.header("Accept-Encoding");
    if (acceptEncoding && acceptsGzip(*acceptEncoding)) {
      if (auto packed = gzipCompress(out.response.body)) {
        out.response.body = std::move(*packed);
        out.response.headers.emplace_back("Content-Encoding", "gzip");
        out.response.headers.emplace_back("Vary", "Accept-Encoding");
      }
    }
  }
  out.ticket = log.append(std::move(recorded));
  return out;
}

HttpResponse FakePlatform::Impl::usualResponse(const std::optional<Route>& route,
                                               const RecordedRequest& request) {
  HttpResponse response;
  response.headers.emplace_back("Content-Type", kJsonType);
  if (!route) {
    response.status = 404;
    response.headers.front().second = "text/plain; charset=utf-8";
    response.body = "404 page not found\n";
    return response;
  }
  if (request.method != methodOf(route->endpoint)) {
    response.status = 405;
    response.headers.front().second = "text/plain; charset=utf-8";
    response.headers.emplace_back("Allow", std::string(methodOf(route->endpoint)));
    response.body = "405 method not allowed\n";
    return response;
  }
  const std::optional<std::string> cookie = request.header("Cookie");
  if (route->endpoint != Endpoint::UserInfo && users.anyone() && !users.knows(cookie)) {
    response.body = notLoggedInReply();
    return response;
  }
  switch (route->endpoint) {
    case Endpoint::List:
      if (options.freshItemsPerList > 0) {
        pool.add(route->taskType, fresh.make(request.query, options.freshItemsPerList));
      }
      response.body = pool.listReply(route->taskType, request.query);
      break;
    case Endpoint::Claim:
      response.body = pool.claimReply(route->taskType, request.body, cookie);
      break;
    case Endpoint::Label:
      response.body = labels.reply(route->taskType);
      break;
    case Endpoint::UserInfo:
      response.body = users.reply(cookie);
      break;
  }
  return response;
}

void FakePlatform::Impl::seedSandbox() {
  users.add(std::string(kSandboxCookie), profileJson(sandboxUser()).dump());
  // Items from the last hour and a half, oldest first, so a demo has work at once.
  std::uniform_int_distribution<int> minutesAgo(0, 90);
  const auto now = std::chrono::system_clock::now();
  for (const std::string_view taskType : {kAuditTask, kProduceTask}) {
    std::vector<std::chrono::system_clock::time_point> times;
    for (std::size_t i = 0; i < kSandboxSeedItems; ++i) {
      times.push_back(now - std::chrono::minutes(minutesAgo(sandboxRandom)));
    }
    std::ranges::sort(times);
    std::vector<Item> items;
    for (const auto time : times) items.push_back(sandboxMaker.make(taskType, time));
    pool.add(taskType, std::move(items));
  }
}

// Keeps new items appearing, the way a shared pool fills up over a working day.
void FakePlatform::Impl::feedSandbox() {
  std::uniform_int_distribution<int> howMany(1, 3);
  while (!sandboxStop.waitFor(options.sandboxInterval)) {
    for (const std::string_view taskType : {kAuditTask, kProduceTask}) {
      std::vector<Item> items;
      const int count = howMany(sandboxRandom);
      for (int i = 0; i < count; ++i) {
        items.push_back(sandboxMaker.make(taskType, std::chrono::system_clock::now()));
      }
      pool.add(taskType, std::move(items));
      pool.trim(taskType, kSandboxMaxUnclaimed);
    }
  }
}

std::expected<std::unique_ptr<FakePlatform>, std::string> FakePlatform::start(
    FakePlatformOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  if (impl->options.http2 && !impl->options.tls) {
    return std::unexpected(std::string("http2 needs tls: HTTP/2 is offered through TLS's ALPN"));
  }
  if (impl->options.tls) {
    auto tls = makeServerTls();
    if (!tls) return std::unexpected(tls.error());
    if (!loopback::offerProtocols(tls->context.get(),
                                  impl->options.http2 ? loopback::OfferedProtocols::Http2AndHttp1
                                                      : loopback::OfferedProtocols::Http1Only)) {
      return std::unexpected(
          std::string("this build of the fake platform has no HTTP/2 (nghttp2 was not found)"));
    }
    auto file = TemporaryPemFile::write(tls->caPem, "quorvane-fake-platform-ca");
    if (!file) return std::unexpected(file.error());
    impl->tls = std::move(*tls);
    impl->caFile = std::move(*file);
  }
  if (impl->options.sandbox) impl->seedSandbox();
  loopback::ServerLimits limits;
  limits.requestsPerConnection = impl->options.requestsPerConnection;
  auto server = HttpServer::start(impl->options.port,
                                  impl->tls ? impl->tls->context.get() : nullptr, *impl, limits);
  if (!server) return std::unexpected(server.error());
  impl->server = std::move(*server);
  if (impl->options.sandbox) {
    impl->sandboxFeeder = std::thread(&Impl::feedSandbox, impl.get());
  }
  return std::unique_ptr<FakePlatform>(new FakePlatform(std::move(impl)));
}

FakePlatform::FakePlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakePlatform::~FakePlatform() = default;

std::string FakePlatform::baseUrl() const {
  if (impl_->tls) return fmt::format("https://{}:{}", tlsHost(), port());
  return fmt::format("http://127.0.0.1:{}", port());
}

std::uint16_t FakePlatform::port() const {
  return impl_->server->port();
}

bool FakePlatform::tls() const {
  return impl_->tls.has_value();
}

bool FakePlatform::http2() const {
  return impl_->tls.has_value() && impl_->options.http2;
}

std::string FakePlatform::caCertPath() const {
  return impl_->caFile ? impl_->caFile->path() : std::string();
}

std::string FakePlatform::caCertPem() const {
  return impl_->caFile ? impl_->caFile->pem() : std::string();
}

std::vector<RecordedRequest> FakePlatform::requests() const {
  return impl_->log.snapshot();
}

void FakePlatform::clearRequests() {
  impl_->log.clear();
}

std::size_t FakePlatform::connectionsAccepted() const {
  return impl_->server->connectionsAccepted();
}

std::vector<ConnectionRecord> FakePlatform::connections() const {
  return impl_->connections.snapshot();
}

void FakePlatform::addItems(std::string_view taskType, std::vector<Item> items) {
  impl_->pool.add(taskType, std::move(items));
}

std::vector<std::int64_t> FakePlatform::claimedIds(std::string_view taskType) const {
  return impl_->pool.claimedIds(taskType);
}

std::vector<ClaimRecord> FakePlatform::claims() const {
  return impl_->pool.claims();
}

std::size_t FakePlatform::unclaimedCount(std::string_view taskType) const {
  return impl_->pool.unclaimedCount(taskType);
}

void FakePlatform::setLabels(std::string_view taskType, nlohmann::json filterArray) {
  impl_->labels.set(taskType, std::move(filterArray));
}

void FakePlatform::addUser(std::string cookie, UserProfile profile) {
  impl_->users.add(std::move(cookie), profileJson(profile).dump());
}

void FakePlatform::addUserData(std::string cookie, nlohmann::json data) {
  impl_->users.add(std::move(cookie), data.dump());
}

void FakePlatform::script(Endpoint endpoint, Reply reply) {
  impl_->script.setStanding(endpoint, std::move(reply));
}

void FakePlatform::scriptNext(Endpoint endpoint, Reply reply, std::size_t times) {
  impl_->script.queue(endpoint, std::move(reply), times);
}

void FakePlatform::routePath(std::string path, Reply reply) {
  impl_->script.route(std::move(path), std::move(reply));
}

void FakePlatform::clearScripts() {
  impl_->script.clear();
}

void FakePlatform::setCompression(bool on) {
  impl_->compress.store(on);
}

}  // namespace quorvane::fake
