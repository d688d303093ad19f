#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

#include "platform/trusted_certificates.h"

namespace quorvane::platform {

// One store for every connection of a client that trusts more than the system: the system's
// roots beside the extra certificates, read once. libcurl builds a store per connection from
// the CA bundle unless it may share one, and a store holds about 1 MB, so a pool of connections
// held about 1 MB each (docs/platform-client.md, "What a TLS connection costs"). libcurl's own
// shared store (its CA cache) serves clients of the system's trust alone; this one is never
// put there, so no other client comes to trust these certificates.
struct TrustedCertificates::Parsed {
  std::vector<X509*> certificates;
  X509_STORE* store = nullptr;

  ~Parsed() {
    for (X509* certificate : certificates) X509_free(certificate);
    X509_STORE_free(store);
  }
};

namespace {

// CURLOPT_SSL_CTX_FUNCTION: the connection verifies against the client's one store.
CURLcode useTrustedStore(CURL*, void* sslContext, void* userData) {
  auto* store = static_cast<X509_STORE*>(userData);
  if (X509_STORE_up_ref(store) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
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
  X509_STORE* store = X509_STORE_new();
  trusted->parsed_->store = store;
  // The system's roots where OpenSSL keeps them: the same bundle libcurl reads.
  if (store == nullptr || X509_STORE_set_default_paths(store) != 1) return nullptr;
  for (X509* certificate : trusted->parsed_->certificates) {
    if (X509_STORE_add_cert(store, certificate) != 1) {
      ERR_clear_error();  // already present is fine
    }
  }
  return trusted;
}

bool TrustedCertificates::empty() const {
  return parsed_->certificates.empty();
}

bool TrustedCertificates::applyTo(CURL* curl) const {
  // libcurl shares one parsed CA store between connections only when it reads a CA file alone;
  // Debian's libcurl also names the hashed folder, which holds the same roots.
  if (curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) != CURLE_OK) {
    return false;
  }
  if (parsed_->store == nullptr) return true;
  // This client's own store replaces whatever libcurl would read, and is kept out of libcurl's
  // shared one: with a CA file named, libcurl would read it again for every connection.
  return curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useTrustedStore) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, parsed_->store) == CURLE_OK;
}

}  // namespace quorvane::platform
