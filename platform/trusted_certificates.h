#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvane::platform {

// Certificates trusted besides the system's roots; verification stays on.
struct TrustedCertificates {
  std::vector<X509*> certificates;

  TrustedCertificates() = default;
  TrustedCertificates(const TrustedCertificates&) = delete;
  TrustedCertificates& operator=(const TrustedCertificates&) = delete;
  ~TrustedCertificates();

  // Every certificate in `pem`; empty text gives an empty set, text without
  // any certificate gives null.
  static std::shared_ptr<const TrustedCertificates> parse(const std::string& pem);
};

// CURLOPT_SSL_CTX_FUNCTION: adds the certificates of `userData` (a
// TrustedCertificates) to the connection's store.
CURLcode addTrustedCertificates(CURL*, void* sslContext, void* userData);

}  // namespace quorvane::platform
