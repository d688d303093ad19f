#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>
#include <system_error>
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

// Where libcurl, as built, looks for the system's roots: a folder of certificates named by
// their subject's hash (Debian's /etc/ssl/certs), a bundle file, or both.
struct SystemRoots {
  std::string folder;  // empty when libcurl names none or it is not there
  std::string bundle;
};

const SystemRoots& systemRoots() {
  static const SystemRoots roots = [] {
    SystemRoots found;
    if (CURL* probe = curl_easy_init()) {
      const char* folder = nullptr;
      const char* bundle = nullptr;
      curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
      curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
      std::error_code ignored;
      if (folder != nullptr && std::filesystem::is_directory(folder, ignored))
        found.folder = folder;
      if (bundle != nullptr) found.bundle = bundle;
      curl_easy_cleanup(probe);
    }
    return found;
  }();
  return roots;
}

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
  if (store == nullptr) return nullptr;
  // The system's roots as libcurl would read them: from the hashed folder, one as a handshake
  // needs it, where there is one; else the whole bundle, once.
  const SystemRoots& roots = systemRoots();
  const bool loaded = !roots.folder.empty()   ? X509_STORE_load_path(store, roots.folder.c_str())
                      : !roots.bundle.empty() ? X509_STORE_load_file(store, roots.bundle.c_str())
                                              : X509_STORE_set_default_paths(store);
  if (loaded != 1) return nullptr;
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
  if (parsed_->store == nullptr) {
    // With both a bundle and the hashed folder named, as Debian's libcurl does, every
    // connection parses the whole bundle (some 140 roots, about 1 MB). The folder alone holds
    // the same roots and gives each handshake just the one it needs; without a folder libcurl
    // parses the bundle once and shares it (its CA cache works only for a bundle alone).
    const bool folder = !systemRoots().folder.empty();
    return curl_easy_setopt(curl, folder ? CURLOPT_CAINFO : CURLOPT_CAPATH,
                            static_cast<const char*>(nullptr)) == CURLE_OK;
  }
  // This client's own store replaces whatever libcurl would read, and is kept out of libcurl's
  // shared one: with a CA file named, libcurl would read it again for every connection.
  return curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &useTrustedStore) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, parsed_->store) == CURLE_OK;
}

}  // namespace quorvane::platform
