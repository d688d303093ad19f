#include "tools/loopback_http/alpn.h"

namespace quorvane::loopback {
namespace {

// ALPN's wire form: each name behind its length, in the server's order of preference.
constexpr unsigned char kHttp2AndHttp1[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
constexpr unsigned char kHttp1Only[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

struct Offer {
  const unsigned char* names;
  unsigned int length;
};
constexpr Offer kOfferHttp2{kHttp2AndHttp1, sizeof kHttp2AndHttp1};
constexpr Offer kOfferHttp1{kHttp1Only, sizeof kHttp1Only};

int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* clientNames, unsigned int clientLength, void* arg) {
  const auto* offer = static_cast<const Offer*>(arg);
  unsigned char* chosen = nullptr;
  // The server's order wins; a client with none of ours goes on without ALPN, on HTTP/1.1.
  if (SSL_select_next_proto(&chosen, outLength, offer->names, offer->length, clientNames,
                            clientLength) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

bool offerProtocols(SSL_CTX* context, OfferedProtocols offered) {
  if (offered == OfferedProtocols::Http2AndHttp1 && !http2Built()) return false;
  const Offer* offer = offered == OfferedProtocols::Http2AndHttp1 ? &kOfferHttp2 : &kOfferHttp1;
  // The callback only reads the offer, a constant; OpenSSL's interface takes it as void*.
  SSL_CTX_set_alpn_select_cb(context, selectProtocol, const_cast<Offer*>(offer));
  return true;
}

}  // namespace quorvane::loopback
