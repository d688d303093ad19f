#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quorvane::platform {

// Certificates trusted besides the system's roots (tests and developer tools only); verification
// stays on. How they reach a connection depends on the TLS library libcurl was built with, so
// there is one implementation per TLS backend, chosen when building: OpenSSL on Linux
// (trusted_certificates_openssl.cpp), Schannel on Windows (trusted_certificates_schannel.cpp).
class TrustedCertificates {
 public:
  TrustedCertificates();
  ~TrustedCertificates();
  TrustedCertificates(const TrustedCertificates&) = delete;
  TrustedCertificates& operator=(const TrustedCertificates&) = delete;

  // Every certificate in `pem`; empty text gives an empty set, text without
  // any certificate gives null.
  static std::shared_ptr<const TrustedCertificates> parse(const std::string& pem);

  bool empty() const;
  // Makes the connections of `curl` trust these certificates beside the system's roots (an
  // empty set: the system's roots alone); false when libcurl refuses. Every handle goes
  // through here, so that how trust is read stays the TLS library's own business.
  bool applyTo(CURL* curl) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace quorvane::platform
