#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/client_state.h"
#include "platform/connection_policy.h"
#include "platform/redirect_policy.h"
#include "platform/request_lanes.h"
#include "platform/url_parts.h"

namespace quorvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// What one hop collects while libcurl runs it; lives in the exchange, so its
// address is stable for the callbacks.
struct Transfer {
  CURL* handle = nullptr;
  std::size_t maxBodyBytes = 0;
  std::string body;
  std::size_t drained = 0;
  std::optional<long> status;
  bool tooLarge = false;
  curl_off_t tlsLimitMicros = 0;
  bool tlsTimedOut = false;
  int attempts = 0;          // times the request was about to go out on a connection
  bool retryWanted = false;  // libcurl wanted to send it again (see onSendingRequest)
};

// libcurl sends a request again by itself when a reused connection turns out to be dead, and
// goes on doing so on the next pooled connection, up to five times: a platform that drops the
// connection on one request then receives it six times in a few milliseconds. The second try
// is stopped here; the exchange makes it once more itself, on a fresh connection, and no more.
int onSendingRequest(void* userData, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(userData);
  if (++transfer->attempts < 2) return CURL_PREREQFUNC_OK;
  transfer->retryWanted = true;
  return CURL_PREREQFUNC_ABORT;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  const std::size_t bytes = size * count;
  if (!transfer->status) {
    long code = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &code);
    transfer->status = code;
    // A body announced as too large fails before any of it is held: otherwise every request
    // under way could hold up to the cap at once before failing.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer->maxBodyBytes) {
      transfer->tooLarge = true;
      return 0;
    }
  }
  if (transfer->body.size() + transfer->drained + bytes > transfer->maxBodyBytes) {
    transfer->tooLarge = true;
    return 0;  // aborts the transfer
  }
  if (*transfer->status == 200) {
    transfer->body.append(data, bytes);
  } else {
    transfer->drained += bytes;  // read so the connection can be reused, then dropped
  }
  return bytes;
}

// libcurl has one limit for TCP connect and TLS handshake together; this adds
// the separate handshake limit: connected, not yet ready to send, for too long.
int onProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(userData);
  curl_off_t ready = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
  if (ready != 0) return 0;  // past any handshake
  curl_off_t connected = 0;
  curl_off_t total = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(transfer->handle, CURLINFO_TOTAL_TIME_T, &total);
  if (connected > 0 && total - connected > transfer->tlsLimitMicros) {
    transfer->tlsTimedOut = true;
    return 1;
  }
  return 0;
}

ErrorKind kindOf(CURLcode code) {
  switch (code) {
    // An http(s) address that only libcurl's own parser refuses is as bad as any other address.
    case CURLE_URL_MALFORMAT:
      return ErrorKind::Invalid;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return ErrorKind::Tls;
    default:
      return ErrorKind::Transport;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// One request from its first hop to its answer. Owned by whatever runs it next:
// a posted task, or the completion of the hop under way.
class Exchange {
 public:
  Exchange(std::shared_ptr<ClientState> client, HttpRequest request, HttpClient::Done done)
      : client_(std::move(client)),
        request_(std::move(request)),
        deadline_(Clock::now() + client_->options.requestTimeout),
        done_(std::move(done)) {}

  ~Exchange() {
    // Only a request under way has a timer, and it ends on the loop thread.
    if (stallTimer_ != 0 && client_) client_->loop->cancel(stallTimer_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  static void begin(std::unique_ptr<Exchange> self);

 private:
  // Holds its lane's place for a while only (connections::kStalledAfter).
  void watchForStall();
  // Hands the request to its host's lane (request_lanes.h): it starts now or when it may.
  static void enterLane(std::unique_ptr<Exchange> self);
  static void startHop(std::unique_ptr<Exchange> self);
  static void hopEnded(std::unique_ptr<Exchange> self, CURLcode code);
  // Sets this hop's options on `handle_`; false when libcurl refuses one.
  bool prepareHop(std::chrono::milliseconds remaining);
  void finish(Result<HttpResponse> outcome);
  void leaveLane();
  std::string describe() const { return fmt::format("{} \"{}\"", request_.method, request_.url); }
  std::unexpected<Error> timedOut() const {
    return fail(ErrorKind::Timeout, fmt::format("{}: no answer within {} ms", describe(),
                                                client_->options.requestTimeout.count()));
  }

  std::shared_ptr<ClientState> client_;
  HttpRequest request_;  // the hop being sent
  std::optional<UrlParts> first_;
  int redirects_ = 0;
  bool retried_ = false;          // the one retry libcurl was not let make (onSendingRequest)
  bool freshConnection_ = false;  // for the hop about to go
  RequestLanes::Ticket ticket_;
  IoLoop::TimerId stallTimer_ = 0;
  std::optional<HostTransport> learned_;  // what the first answer came over
  Clock::time_point deadline_;
  HttpClient::Done done_;

  EasyHandle handle_;
  HeaderList headers_;
  std::string proxy_;
  Transfer transfer_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

void Exchange::finish(Result<HttpResponse> outcome) {
  HttpClient::Done done = std::move(done_);
  done(std::move(outcome));
  // After the answer: a claim it starts is handed to libcurl before the polls that waited, so
  // it takes the connection this request leaves idle.
  leaveLane();
}

void Exchange::leaveLane() {
  if (stallTimer_ != 0) client_->loop->cancel(std::exchange(stallTimer_, 0));
  auto ready = client_->lanes.leave(ticket_, learned_);
  ticket_ = {};
  for (auto& start : ready) client_->loop->post(std::move(start));
}

void Exchange::watchForStall() {
  if (!ticket_.holdsPlace || client_->lanes.transport(ticket_.host) == HostTransport::Multiplexed) {
    return;
  }
  // The timer runs on the loop thread while this exchange lives: it is cancelled when the
  // exchange leaves its lane or dies, and the loop drops every timer as it shuts down.
  stallTimer_ = client_->loop->schedule(IoLoop::Clock::now() + connections::kStalledAfter, [this] {
    stallTimer_ = 0;
    for (auto& start : client_->lanes.stalled(ticket_)) client_->loop->post(std::move(start));
  });
}

void Exchange::enterLane(std::unique_ptr<Exchange> self) {
  std::shared_ptr<ClientState> client = self->client_;
  // Only TLS requests are held, so only they need their host's name.
  const bool tls = quickScheme(self->request_.url) == "https";
  auto entry = client->lanes.enter(tls ? hostKey(self->request_.url) : std::string(), tls,
                                   self->request_.urgency);
  self->ticket_ = std::move(entry.ticket);
  if (entry.startNow) {
    self->watchForStall();
    return startHop(std::move(self));
  }
  // A waiting request does not keep the client alive: it dies unrun with the last client.
  std::weak_ptr<ClientState> weak = client;
  self->client_.reset();
  const RequestLanes::Ticket ticket = self->ticket_;
  client->lanes.park(ticket, [weak = std::move(weak), self = std::move(self)]() mutable {
    std::shared_ptr<ClientState> state = weak.lock();
    if (!state) return;
    self->client_ = std::move(state);
    RequestLanes::admitted(self->ticket_);
    // A request that waited away most of its deadline is answered now instead of being sent
    // with moments to spare: behind a host that stopped answering, each waiting request would
    // otherwise go out too late to be answered in turn, and the queue would never drain.
    if (Clock::now() + self->client_->options.requestTimeout / 2 > self->deadline_) {
      return self->finish(self->timedOut());
    }
    self->watchForStall();
    startHop(std::move(self));
  });
}

void Exchange::begin(std::unique_ptr<Exchange> self) {
  ClientState& client = *self->client_;
  if (!client.trusted) {
    return self->finish(fail("extra CA certificates: no PEM certificate could be read"));
  }
  for (const auto& header : self->request_.headers) {
    // The value itself may be a login cookie: name the header, never the value.
    if (!HttpClient::isSafeHeaderValue(header.value)) {
      return self->finish(fail(fmt::format("invalid header field value for \"{}\"", header.name)));
    }
  }
  if (!quickScheme(self->request_.url)) {
    auto parsed = parseUrl(self->request_.url);  // the parser's own words for what is wrong
    if (!parsed) return self->finish(std::unexpected(parsed.error()));
  }
  enterLane(std::move(self));
}

bool Exchange::prepareHop(std::chrono::milliseconds remaining) {
  CURL* curl = handle_.get();
  HeaderList headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  // Suppress libcurl's own Accept and Expect: the platform sees only our headers.
  bool ok = addHeader("Accept:") && addHeader("Expect:");
  for (const auto& header : request_.headers)
    ok = ok && addHeader(header.name + ": " + header.value);
  if (!ok) return false;
  headers_ = std::move(headers);

  transfer_ = Transfer{};
  transfer_.handle = curl;
  transfer_.maxBodyBytes = client_->options.maxBodyBytes;
  transfer_.tlsLimitMicros = static_cast<curl_off_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(client_->options.tlsHandshakeTimeout)
          .count());
  errorText_[0] = '\0';

  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
  };
  const auto connectLimit = std::min(client_->options.connectTimeout, remaining);
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_HTTPHEADER, headers_.get());
  set(CURLOPT_PROXY, proxy_.c_str());
  set(CURLOPT_ERRORBUFFER, errorText_);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &transfer_);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  // Only a TLS handshake needs watching; plain requests skip the callback.
  set(CURLOPT_NOPROGRESS, quickScheme(request_.url) == "https" ? 0L : 1L);
  set(CURLOPT_XFERINFODATA, &transfer_);
  set(CURLOPT_PREREQFUNCTION, &onSendingRequest);
  set(CURLOPT_PREREQDATA, &transfer_);
  set(CURLOPT_FRESH_CONNECT, freshConnection_ ? 1L : 0L);
  freshConnection_ = false;
  // Over TLS a request waits for a connection being opened that may carry it as a stream,
  // instead of opening one more: a host's HTTP/2 connection is opened once, not per request.
  set(CURLOPT_PIPEWAIT, quickScheme(request_.url) == "https" ? 1L : 0L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
  set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  if (request_.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request_.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    // Not copied: the body lives in this exchange until the hop has ended.
    set(CURLOPT_POSTFIELDS, request_.body.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }
  return ok;
}

void Exchange::startHop(std::unique_ptr<Exchange> self) {
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(self->deadline_ - Clock::now());
  if (remaining.count() <= 0) return self->finish(self->timedOut());
  ClientState& client = *self->client_;
  if (client.proxies.any()) {
    auto parsed = parseUrl(self->request_.url);
    if (!parsed) return self->finish(std::unexpected(parsed.error()));
    self->proxy_ = client.proxies.proxyFor(parsed->scheme, parsed->host);
  }
  self->handle_ = client.acquireHandle();
  if (!self->handle_) return self->finish(fail("http client: cannot create a transfer handle"));
  if (!self->prepareHop(remaining)) {
    return self->finish(fail("http client: a transfer option was refused"));
  }
  CURL* easy = self->handle_.get();
  client.loop->startTransfer(
      easy, [self = std::move(self)](CURLcode code) mutable { hopEnded(std::move(self), code); });
}

void Exchange::hopEnded(std::unique_ptr<Exchange> self, CURLcode code) {
  CURL* curl = self->handle_.get();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
  const std::string target = location != nullptr ? location : "";
  std::string retryAfter;
  if (code == CURLE_OK && (status == 429 || status == 503)) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
      retryAfter = header->value;
    }
  }

  if (!self->learned_ && status != 0) {
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    self->learned_ =
        version >= CURL_HTTP_VERSION_2_0 ? HostTransport::Multiplexed : HostTransport::Serial;
  }
  if (code != CURLE_OK && self->transfer_.retryWanted && !self->retried_) {
    self->retried_ = true;
    self->freshConnection_ = true;
    self->handle_.reset();
    return startHop(std::move(self));
  }
  if (code != CURLE_OK) {
    ErrorKind kind = kindOf(code);
    std::string detail;
    if (self->transfer_.tlsTimedOut) {
      detail = "TLS handshake timeout";
      kind = ErrorKind::Timeout;
    } else if (self->transfer_.retryWanted) {
      detail = "the connection closed before any reply";
    } else if (self->transfer_.tooLarge) {
      detail = fmt::format("reply body larger than {} bytes", self->client_->options.maxBodyBytes);
    } else {
      detail = self->errorText_[0] != '\0' ? self->errorText_ : curl_easy_strerror(code);
    }
    // A handle whose transfer failed is not trusted with the next one: it goes with the exchange.
    return self->finish(fail(kind, fmt::format("{}: {}", self->describe(), detail)));
  }
  // Nothing of this exchange may stay reachable from an idle handle.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
  if (self->request_.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  }
  self->client_->releaseHandle(std::move(self->handle_));
  self->headers_.reset();

  // The full parse of the first address is needed only once a redirect is to be judged.
  if (!self->first_ && !target.empty()) {
    auto parsed = parseUrl(self->request_.url);
    if (!parsed) return self->finish(std::unexpected(parsed.error()));
    self->first_ = std::move(*parsed);
  }
  auto next =
      nextHop(self->request_, self->first_.value_or(UrlParts{}), status, target, self->redirects_);
  if (!next) return self->finish(std::unexpected(std::move(next.error())));
  if (!*next) {
    HttpResponse response;
    response.status = status;
    if (status == 200) response.body = std::move(self->transfer_.body);
    if (status == 429 || status == 503) response.retryAfter = std::move(retryAfter);
    return self->finish(std::move(response));
  }
  ++self->redirects_;
  self->request_ = std::move(**next);
  startHop(std::move(self));
}

}  // namespace

HttpClient::HttpClient(IoLoop& loop, ClientOptions options)
    : loop_(&loop), state_(std::make_shared<ClientState>(loop, std::move(options))) {}

bool HttpClient::isSafeHeaderValue(std::string_view value) {
  return std::ranges::none_of(value,
                              [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

void HttpClient::send(HttpRequest request, Done done) const {
  // Always through the queue, also on the loop thread: `done` must never run inside send().
  loop_->post([exchange = std::make_unique<Exchange>(state_, std::move(request),
                                                     std::move(done))]() mutable {
    Exchange::begin(std::move(exchange));
  });
}

}  // namespace quorvane::platform
