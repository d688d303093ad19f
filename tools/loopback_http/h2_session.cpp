#include "tools/loopback_http/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/loopback_http/alpn.h"
#include "tools/loopback_http/h2_response_fields.h"
#include "tools/loopback_http/request_handler.h"
#include "tools/loopback_http/socket_stream.h"
#include "tools/loopback_http/stop_signal.h"

namespace quorvane::loopback {
namespace {

using Clock = std::chrono::steady_clock;

// Frames are gathered up to this much before one TLS write, so a reply of many small frames
// costs a few records, not one per frame.
constexpr std::size_t kWriteBatch = 64 * 1024;

std::string_view text(const std::uint8_t* bytes, std::size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// One request and its reply.
struct Stream {
  std::int32_t id = 0;
  HttpRequest request;
  std::optional<std::size_t> cookieField;  // where the joined Cookie header sits
  int refusal = 0;                         // a status answered instead of handing it on
  bool dispatched = false;
  bool counted = false;  // counts as a request in progress
  bool headRequest = false;
  std::optional<ServerReply> delayed;
  Clock::time_point delayedUntil;
  // The body going out.
  std::string body;
  BodyPacing pacing;
  std::size_t total = 0;  // bytes of body to send (0 for HEAD and the bodiless statuses)
  std::size_t sent = 0;
  bool waitingToDrip = false;
  Clock::time_point nextDripAt;
};

class Session {
 public:
  Session(SocketStream& stream, RequestHandler& handler, const ConnectionInfo& info,
          const SessionRules& rules, const StopSignal& stop, const SessionActivity& activity)
      : stream_(stream),
        handler_(handler),
        info_(info),
        rules_(rules),
        stop_(stop),
        activity_(activity) {}

  ~Session() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SessionEnd run();

 private:
  static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                      std::uint8_t, void* self);
  static int onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                         std::size_t length, void* self);
  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int onStreamClosed(nghttp2_session*, std::int32_t id, std::uint32_t, void* self);
  static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void* self);

  bool open();
  Stream* find(std::int32_t id);
  void addField(Stream& s, std::string_view name, std::string_view value);
  void requestComplete(Stream& s);
  void carryOut(Stream& s, ServerReply reply);
  void answer(Stream& s, HttpResponse response, const BodyPacing& pacing);
  ssize_t fillBody(Stream& s, std::uint8_t* buffer, std::size_t length, std::uint32_t* flags);
  void fireDueTimers();
  std::optional<Clock::time_point> nextTimer() const;
  bool flush();
  void awaitPeerLeaving();

  SocketStream& stream_;
  RequestHandler& handler_;
  const ConnectionInfo& info_;
  const SessionRules& rules_;
  const StopSignal& stop_;
  const SessionActivity& activity_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
  std::uint64_t requests_ = 0;
  std::size_t inProgress_ = 0;
  bool resetConnection_ = false;
  std::string pending_;
};

int Session::onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto stream = std::make_unique<Stream>();
  stream->id = frame->hd.stream_id;
  stream->request.version = "HTTP/2";
  static_cast<Session*>(self)->streams_[stream->id] = std::move(stream);
  return 0;
}

int Session::onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                      std::uint8_t, void* self) {
  auto* session = static_cast<Session*>(self);
  Stream* s = session->find(frame->hd.stream_id);
  if (s == nullptr || s->dispatched) return 0;  // trailers, or a stream already answered
  session->addField(*s, text(name, nameLength), text(value, valueLength));
  return 0;
}

// The size of a header block is nghttp2's to bound: one it will not take ends the connection.
void Session::addField(Stream& s, std::string_view name, std::string_view value) {
  HttpRequest& request = s.request;
  if (name == ":method") {
    request.method = value;
  } else if (name == ":path") {
    const std::size_t question = value.find('?');
    request.path = value.substr(0, question);
    if (question != std::string_view::npos) request.query = value.substr(question + 1);
  } else if (name.starts_with(':')) {
    // :scheme and :authority: the connection already says both.
  } else if (name == "cookie") {
    // A client may split the Cookie header into one field per cookie; it reads as one header
    // joined with "; ", as it would over HTTP/1.
    if (s.cookieField) {
      request.headers[*s.cookieField].second.append("; ").append(value);
    } else {
      s.cookieField = request.headers.size();
      request.headers.emplace_back(name, value);
    }
  } else {
    request.headers.emplace_back(name, value);
  }
}

int Session::onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                         std::size_t length, void* self) {
  auto* session = static_cast<Session*>(self);
  Stream* s = session->find(id);
  if (s == nullptr || s->refusal != 0 || s->dispatched) return 0;
  if (s->request.body.size() + length > session->rules_.limits.bodyBytes) {
    s->refusal = 413;
    s->request.body.clear();
    return 0;
  }
  s->request.body.append(text(data, length));
  return 0;
}

int Session::onFrame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  const bool endsRequest = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                           (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (!endsRequest) return 0;
  auto* session = static_cast<Session*>(self);
  Stream* s = session->find(frame->hd.stream_id);
  if (s != nullptr && !s->dispatched) session->requestComplete(*s);
  return 0;
}

int Session::onStreamClosed(nghttp2_session*, std::int32_t id, std::uint32_t, void* self) {
  auto* session = static_cast<Session*>(self);
  const auto it = session->streams_.find(id);
  if (it == session->streams_.end()) return 0;
  const bool counted = it->second->counted;
  session->streams_.erase(it);
  if (counted && --session->inProgress_ == 0 && session->activity_.idle) session->activity_.idle();
  return 0;
}

ssize_t Session::readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void* self) {
  return static_cast<Session*>(self)->fillBody(*static_cast<Stream*>(source->ptr), buffer, length,
                                               flags);
}

Stream* Session::find(std::int32_t id) {
  const auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
}

void Session::requestComplete(Stream& s) {
  s.dispatched = true;
  if (s.refusal != 0) {
    const int status = s.refusal;
    answer(
        s,
        HttpResponse{
            status, {{"Content-Type", "text/plain; charset=utf-8"}}, reasonPhrase(status) + "\n"},
        {});
    return;
  }
  s.counted = true;
  if (inProgress_++ == 0 && activity_.busy && !activity_.busy()) {
    nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
    return;
  }
  ConnectionInfo info = info_;
  info.requestOrdinal = ++requests_;
  s.headRequest = s.request.method == "HEAD";
  ServerReply reply = handler_.handle(std::move(s.request), info);
  if (rules_.requestsPerConnection != 0 && requests_ == rules_.requestsPerConnection) {
    // Streams the peer opened up to now are still served; it sends any later ones elsewhere.
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                          nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                          nullptr, 0);
  }
  if (reply.delay.count() > 0) {
    s.delayedUntil = Clock::now() + reply.delay;
    s.delayed = std::move(reply);
    return;
  }
  carryOut(s, std::move(reply));
}

void Session::carryOut(Stream& s, ServerReply reply) {
  switch (reply.action) {
    case ServerReply::Action::Hang:
      return;  // the stream stays open until the connection ends
    case ServerReply::Action::Reset:
      resetConnection_ = true;
      return;
    case ServerReply::Action::ResetStream:
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_INTERNAL_ERROR);
      return;
    case ServerReply::Action::Answer:
      break;
  }
  handler_.replyGoingOut(reply.ticket);
  answer(s, std::move(reply.response), reply.pacing);
}

void Session::answer(Stream& s, HttpResponse response, const BodyPacing& pacing) {
  const auto fields = http2ResponseFields(response, pacing.bodyLength(response.body));
  std::vector<nghttp2_nv> nva;
  nva.reserve(fields.size());
  for (const auto& [name, value] : fields) {
    // nghttp2 copies the fields before submit returns; HTTP/2 names are lower case already.
    nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                             reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
                             name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  const bool sendBody = !s.headRequest && statusCarriesBody(response.status);
  s.body = std::move(response.body);
  s.pacing = pacing;
  s.total = sendBody ? pacing.bodyLength(s.body) : 0;
  // A cut reply needs the body's source even without a body: the cut happens there.
  if (s.total == 0 && !pacing.resetAfterBytes) {
    nghttp2_submit_response(session_, s.id, nva.data(), nva.size(), nullptr);
    return;
  }
  nghttp2_data_provider provider{};
  provider.source.ptr = &s;
  provider.read_callback = readBody;
  nghttp2_submit_response(session_, s.id, nva.data(), nva.size(), &provider);
}

ssize_t Session::fillBody(Stream& s, std::uint8_t* buffer, std::size_t length,
                          std::uint32_t* flags) {
  const std::size_t end = std::min(s.total, s.pacing.resetAfterBytes.value_or(s.total));
  if (s.pacing.resetAfterBytes && s.sent >= end) {
    // Everything before the cut goes out first; then the connection ends with a reset.
    resetConnection_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  const auto now = Clock::now();
  if (s.pacing.dripBytes > 0 && s.sent > 0 && now < s.nextDripAt) {
    s.waitingToDrip = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  std::size_t n = std::min(length, end - s.sent);
  if (s.pacing.dripBytes > 0) n = std::min(n, s.pacing.dripBytes);
  if (s.pacing.bulkBytes) {
    const std::string piece = bulkSlice(s.total, s.sent, n);
    std::memcpy(buffer, piece.data(), n);
  } else if (n > 0) {
    std::memcpy(buffer, s.body.data() + s.sent, n);
  }
  s.sent += n;
  if (s.pacing.dripBytes > 0) s.nextDripAt = now + s.pacing.dripEvery;
  if (!s.pacing.resetAfterBytes && s.sent >= s.total) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

void Session::fireDueTimers() {
  const auto now = Clock::now();
  for (auto& [id, s] : streams_) {
    if (s->delayed && now >= s->delayedUntil) {
      ServerReply reply = std::move(*s->delayed);
      s->delayed.reset();
      carryOut(*s, std::move(reply));
    }
    if (s->waitingToDrip && now >= s->nextDripAt) {
      s->waitingToDrip = false;
      nghttp2_session_resume_data(session_, id);
    }
  }
}

std::optional<Clock::time_point> Session::nextTimer() const {
  std::optional<Clock::time_point> next;
  const auto consider = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& [id, s] : streams_) {
    if (s->delayed) consider(s->delayedUntil);
    if (s->waitingToDrip) consider(s->nextDripAt);
  }
  return next;
}

bool Session::flush() {
  for (;;) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return false;
    if (n > 0) pending_.append(text(data, static_cast<std::size_t>(n)));
    if (pending_.empty()) return true;
    if (n == 0 || pending_.size() >= kWriteBatch) {
      if (!stream_.writeAll(pending_)) return false;
      pending_.clear();
      if (n == 0) return true;
    }
  }
}

// After GOAWAY the peer closes once it has read everything. Closing first would make its TLS
// library see an abrupt end, and OpenSSL then marks the session not resumable, so the peer's
// next connection could not resume it. What it still sends is dropped; a second at most.
void Session::awaitPeerLeaving() {
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  std::array<char, 4096> discard;
  while (!stop_.triggered() && stream_.waitReadable(deadline)) {
    if (stream_.read(discard.data(), discard.size()) <= 0) return;
  }
}

bool Session::open() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, onBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, onDataChunk);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClosed);
  const int made = nghttp2_session_server_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0) return false;
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kHttp2MaxConcurrentStreams}};
  return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0;
}

SessionEnd Session::run() {
  if (!open()) return SessionEnd::Closed;
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    fireDueTimers();
    if (!flush()) return SessionEnd::Closed;
    if (resetConnection_) return SessionEnd::Reset;
    if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) {
      awaitPeerLeaving();
      return SessionEnd::Closed;
    }
    if (stop_.triggered()) return SessionEnd::Closed;
    const std::optional<Clock::time_point> timer = nextTimer();
    if (!stream_.waitReadable(timer.value_or(Clock::time_point::max()))) continue;
    const std::int64_t n = stream_.read(chunk.data(), chunk.size());
    if (n <= 0) return SessionEnd::Closed;
    const ssize_t used = nghttp2_session_mem_recv(
        session_, reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(n));
    if (used < 0) {
      flush();  // whatever GOAWAY nghttp2 has to say about it
      return SessionEnd::Closed;
    }
  }
}

}  // namespace

bool http2Built() {
  return true;
}

SessionEnd serveHttp2(SocketStream& stream, RequestHandler& handler, const ConnectionInfo& info,
                      const SessionRules& rules, const StopSignal& stop,
                      const SessionActivity& activity) {
  Session session(stream, handler, info, rules, stop, activity);
  return session.run();
}

}  // namespace quorvane::loopback
