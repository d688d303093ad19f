#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

#include "platform/proxy_settings.h"

namespace quorvane::platform {

struct TrustedCertificates {
  std::vector<X509*> certificates;
  TrustedCertificates() = default;
  TrustedCertificates(const TrustedCertificates&) = delete;
  TrustedCertificates& operator=(const TrustedCertificates&) = delete;
  ~TrustedCertificates() {
    for (X509* certificate : certificates) X509_free(certificate);
  }
};

namespace {

constexpr int kMaxRedirects = 10;

std::shared_ptr<const TrustedCertificates> parseCertificates(const std::string& pem) {
  auto trusted = std::make_shared<TrustedCertificates>();
  if (pem.empty()) return trusted;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    trusted->certificates.push_back(certificate);
  }
  ERR_clear_error();  // the loop ends on "no start line"
  BIO_free(bio);
  if (trusted->certificates.empty()) return nullptr;
  return trusted;
}

CURLcode addTrustedCertificates(CURL*, void* sslContext, void* userData) {
  const auto* trusted = static_cast<const TrustedCertificates*>(userData);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (X509* certificate : trusted->certificates) {
    if (X509_STORE_add_cert(store, certificate) != 1) {
      ERR_clear_error();  // already present is fine
    }
  }
  return CURLE_OK;
}

// The parts of an address the redirect and proxy rules look at.
struct ParsedUrl {
  std::string scheme;
  std::string host;  // lower case
};

std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<ParsedUrl> parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return fail("parse url: out of memory");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fail(fmt::format("parse \"{}\": {}", printable(url), curl_url_strerror(rc)));
  }
  ParsedUrl parsed;
  for (auto [part, out] :
       {std::pair{CURLUPART_SCHEME, &parsed.scheme}, {CURLUPART_HOST, &parsed.host}}) {
    char* value = nullptr;
    if (CURLUcode rc = curl_url_get(handle.get(), part, &value, 0); rc != CURLUE_OK) {
      return fail(fmt::format("parse \"{}\": {}", printable(url), curl_url_strerror(rc)));
    }
    *out = value;
    curl_free(value);
  }
  std::ranges::transform(parsed.scheme, parsed.scheme.begin(), ::tolower);
  std::ranges::transform(parsed.host, parsed.host.begin(), ::tolower);
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return fail(fmt::format("unsupported protocol scheme \"{}\"", parsed.scheme));
  }
  return parsed;
}

bool sameHostOrSubdomain(std::string_view original, std::string_view target) {
  if (original == target) return true;
  return target.size() > original.size() && target.ends_with(original) &&
         target[target.size() - original.size() - 1] == '.';
}

// What one transfer collects; owned by the stack frame of send().
struct Transfer {
  CURL* handle = nullptr;
  std::size_t maxBodyBytes = 0;
  std::string body;
  std::size_t drained = 0;
  std::optional<long> status;
  bool tooLarge = false;
  curl_off_t tlsLimitMicros = 0;
  bool tlsTimedOut = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* transfer = static_cast<Transfer*>(userData);
  std::size_t bytes = size * count;
  if (!transfer->status) {
    long code = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &code);
    transfer->status = code;
    // A body announced as too large fails before any of it is held: otherwise every pass
    // under way could hold up to the cap at once before failing.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer->maxBodyBytes) {
      transfer->tooLarge = true;
      return 0;
    }
  }
  std::size_t already = transfer->body.size() + transfer->drained;
  if (already + bytes > transfer->maxBodyBytes) {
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
  if (connected > 0 && ready == 0 && total - connected > transfer->tlsLimitMicros) {
    transfer->tlsTimedOut = true;
    return 1;
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

namespace {

std::atomic<std::uint64_t> nextSetupId{1};

// The scheme when the address starts with http:// or https:// in any letter
// case; the full parse is needed only for other addresses, redirects and proxies.
std::optional<std::string_view> quickScheme(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (startsWith("https://")) return "https";
  if (startsWith("http://")) return "http";
  return std::nullopt;
}

}  // namespace

HttpClient::HttpClient(ClientOptions options, std::shared_ptr<ConnectionPool> pool)
    : options_(std::move(options)),
      extraCa_(parseCertificates(options_.extraCaPem)),
      pool_(pool ? std::move(pool) : ConnectionPool::processFor(options_.extraCaPem)),
      setupId_(nextSetupId++) {}

bool HttpClient::isSafeHeaderValue(std::string_view value) {
  return std::ranges::none_of(value,
                              [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool HttpClient::setUpHandle(CURL* curl) const {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
  };
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_MAXCONNECTS, ConnectionPool::kMaxConnections);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  if (!extraCa_->certificates.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates);
    set(CURLOPT_SSL_CTX_DATA, const_cast<TrustedCertificates*>(extraCa_.get()));
  }
  return ok;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& original) const {
  if (!extraCa_) return fail("extra CA certificates: no PEM certificate could be read");
  for (const auto& header : original.headers) {
    // The value itself may be a login cookie: name the header, never the value.
    if (!isSafeHeaderValue(header.value)) {
      return fail(fmt::format("invalid header field value for \"{}\"", header.name));
    }
  }
  if (!quickScheme(original.url)) {
    auto parsed = parseUrl(original.url);  // the parser's own words for what is wrong
    if (!parsed) return std::unexpected(parsed.error());
  }

  // Read once, like the environment of any long-running client; leaked so that
  // requests still under way while the process exits never see it destroyed.
  static const ProxySettings& proxies = *new ProxySettings(ProxySettings::fromEnvironment());
  const bool anyProxy = !proxies.httpProxy.empty() || !proxies.httpsProxy.empty();

  // The request as it now stands: the caller's until a redirect changes it.
  const HttpRequest* current = &original;
  std::optional<HttpRequest> redirected;
  std::optional<ParsedUrl> firstUrl;
  std::string referer;
  for (int redirects = 0;; ++redirects) {
    const HttpRequest& request = *current;
    const std::string_view scheme = quickScheme(request.url).value_or("http");
    std::string proxy;
    if (anyProxy) {
      auto parsed = parseUrl(request.url);
      if (!parsed) return std::unexpected(parsed.error());
      proxy = proxies.proxyFor(parsed->scheme, parsed->host);
    }

    auto [handle, setUp] = pool_->acquire(setupId_);
    if (!handle) return fail("http client: cannot create a transfer handle");
    CURL* curl = handle.get();
    if (!setUp && !setUpHandle(curl)) return fail("http client: a transfer option was refused");

    HeaderList headers;
    auto addHeader = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (next == nullptr) return false;
      (void)headers.release();
      headers.reset(next);
      return true;
    };
    // Suppress libcurl's own Accept and Expect: the platform sees only our headers.
    bool headersOk = addHeader("Accept:") && addHeader("Expect:");
    for (const auto& header : request.headers) {
      headersOk = headersOk && addHeader(header.name + ": " + header.value);
    }
    if (!referer.empty()) headersOk = headersOk && addHeader("Referer: " + referer);
    if (!headersOk) return fail("http client: out of memory");

    Transfer transfer;
    transfer.handle = curl;
    transfer.maxBodyBytes = options_.maxBodyBytes;
    transfer.tlsLimitMicros = static_cast<curl_off_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(options_.tlsHandshakeTimeout)
            .count());
    char errorText[CURL_ERROR_SIZE] = {};

    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_WRITEDATA, &transfer);
    // Only a TLS handshake needs watching; plain requests skip the callback.
    set(CURLOPT_NOPROGRESS, scheme == "https" ? 0L : 1L);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      // Not copied: the body outlives the transfer, and the pointer is cleared after it.
      set(CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
      set(CURLOPT_HTTPGET, 1L);
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!ok) return fail("http client: a transfer option was refused");

    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    std::string target = location != nullptr ? location : "";
    // Nothing of this request's stack may stay reachable from a pooled handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    if (request.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    }

    if (rc != CURLE_OK) {
      std::string detail;
      if (transfer.tlsTimedOut) {
        detail = "TLS handshake timeout";
      } else if (transfer.tooLarge) {
        detail = fmt::format("reply body larger than {} bytes", options_.maxBodyBytes);
      } else {
        detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
      }
      // A handle whose transfer failed is not trusted with the next one.
      return fail(fmt::format("{} \"{}\": {}", request.method, request.url, detail));
    }
    pool_->release(std::move(handle), setupId_);

    bool redirect =
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !target.empty();
    if (!redirect) {
      HttpResponse response;
      response.status = status;
      if (status == 200) response.body = std::move(transfer.body);
      return response;
    }
    std::string describe = fmt::format("{} \"{}\"", request.method, request.url);
    if (redirects == kMaxRedirects) {
      return fail(fmt::format("{}: stopped after {} redirects", describe, kMaxRedirects));
    }
    if (!firstUrl) {
      auto parsed = parseUrl(original.url);
      if (!parsed) return std::unexpected(parsed.error());
      firstUrl = std::move(*parsed);
    }
    auto next = parseUrl(target);
    if (!next) return fail(fmt::format("{}: redirect: {}", describe, next.error().message));

    referer = (scheme == "https" && next->scheme == "http") ? std::string{} : request.url;
    bool keepCookie = sameHostOrSubdomain(firstUrl->host, next->host);
    bool toGet = (status == 301 || status == 302 || status == 303) && request.method != "GET" &&
                 request.method != "HEAD";
    if (!redirected) redirected = original;
    HttpRequest& changed = *redirected;
    std::erase_if(changed.headers, [&](const HttpHeader& header) {
      return (!keepCookie && header.name == "Cookie") || (toGet && header.name == "Content-Type");
    });
    if (toGet) {
      changed.method = "GET";
      changed.body.clear();
      changed.hasBody = false;
    }
    changed.url = std::move(target);
    current = &changed;
  }
}

}  // namespace quorvane::platform
