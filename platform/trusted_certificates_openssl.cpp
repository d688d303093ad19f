#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

#include "platform/trusted_certificates.h"

namespace quorvane::platform {

// Added to each connection's own store from libcurl's SSL_CTX callback, so the system's roots
// stay trusted beside them.
struct TrustedCertificates::Parsed {
  std::vector<X509*> certificates;

  ~Parsed() {
    for (X509* certificate : certificates) X509_free(certificate);
  }
};

namespace {

// CURLOPT_SSL_CTX_FUNCTION: adds the certificates of `userData` to the connection's store.
CURLcode addTrustedCertificates(CURL*, void* sslContext, void* userData) {
  const auto* certificates = static_cast<const std::vector<X509*>*>(userData);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (X509* certificate : *certificates) {
    if (X509_STORE_add_cert(store, certificate) != 1) {
      ERR_clear_error();  // already present is fine
    }
  }
  return CURLE_OK;
}

}  // namespace

TrustedCertificates::TrustedCertificates() : parsed_(std::make_unique<Parsed>()) {}

TrustedCertificates::~TrustedCertificates() = default;

std::shared_ptr<const TrustedCertificates> TrustedCertificates::parse(const std::string& pem) {
  auto trusted = std::make_shared<TrustedCertificates>();
  if (pem.empty()) return trusted;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    trusted->parsed_->certificates.push_back(certificate);
  }
  ERR_clear_error();  // the loop ends on "no start line"
  BIO_free(bio);
  if (trusted->parsed_->certificates.empty()) return nullptr;
  return trusted;
}

bool TrustedCertificates::empty() const {
  return parsed_->certificates.empty();
}

bool TrustedCertificates::applyTo(CURL* curl) const {
  return curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA,
                          const_cast<std::vector<X509*>*>(&parsed_->certificates)) == CURLE_OK;
}

}  // namespace quorvane::platform
