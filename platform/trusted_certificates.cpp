/*
 * Turns PEM text into a shared set of X509 certificates and adds that set to a connection's
 * OpenSSL store. parse() collects the certificates, the callback reaches them through `userData`,
 * and the destructor frees them. The set has to outlive the connections whose callback is given
 * its address.
 */
#include "platform/trusted_certificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace quorvane::platform {

TrustedCertificates::~TrustedCertificates() {
  for (X509* certificate : certificates) X509_free(certificate);
}

std::shared_ptr<const TrustedCertificates> TrustedCertificates::parse(const std::string& pem) {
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
    // The store takes its own reference, so the set still owns its certificates and can fill
    // further stores.
    if (X509_STORE_add_cert(store, certificate) != 1) {
      ERR_clear_error();  // already present is fine
    }
  }
  return CURLE_OK;
}

}  // namespace quorvane::platform
