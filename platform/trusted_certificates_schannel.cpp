#include <windows.h>
// after windows.h, which it builds on
#include <wincrypt.h>

#include <string_view>

#include "platform/trusted_certificates.h"

namespace quorvane::platform {

// Schannel takes no callback into its store; libcurl is handed the certificates as PEM
// (CURLOPT_CAINFO_BLOB) and verifies the server's chain against them itself. Unlike OpenSSL's
// store, that set then stands in for the system's roots on those handles: the option is for
// tests and developer tools that talk to a fake, never for the platform.
struct TrustedCertificates::Parsed {
  std::string pem;  // only the certificate blocks, each checked to be a certificate
  std::size_t count = 0;
};

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

bool isCertificate(std::string_view block) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) ||
      size == 0) {
    return false;
  }
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                            CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                            nullptr, nullptr)) {
    return false;
  }
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
  if (certificate == nullptr) return false;
  CertFreeCertificateContext(certificate);
  return true;
}

}  // namespace

TrustedCertificates::TrustedCertificates() : parsed_(std::make_unique<Parsed>()) {}

TrustedCertificates::~TrustedCertificates() = default;

std::shared_ptr<const TrustedCertificates> TrustedCertificates::parse(const std::string& pem) {
  auto trusted = std::make_shared<TrustedCertificates>();
  if (pem.empty()) return trusted;
  std::string_view rest = pem;
  // As OpenSSL's reader does, certificates are read up to the first block that is not one.
  for (;;) {
    const auto begin = rest.find(kBegin);
    if (begin == std::string_view::npos) break;
    const auto end = rest.find(kEnd, begin);
    if (end == std::string_view::npos) break;
    const std::string_view block = rest.substr(begin, end + kEnd.size() - begin);
    if (!isCertificate(block)) break;
    trusted->parsed_->pem.append(block).append("\n");
    ++trusted->parsed_->count;
    rest.remove_prefix(end + kEnd.size());
  }
  if (trusted->parsed_->count == 0) return nullptr;
  return trusted;
}

bool TrustedCertificates::empty() const {
  return parsed_->count == 0;
}

bool TrustedCertificates::applyTo(CURL* curl) const {
  if (empty()) return true;  // the system's roots, as Schannel keeps them
  curl_blob blob{const_cast<char*>(parsed_->pem.data()), parsed_->pem.size(), CURL_BLOB_COPY};
  // A throwaway CA names no revocation service; Schannel would otherwise refuse every chain it
  // signs for want of one. Revocation is still checked where a certificate names where to ask.
  return curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS,
                          static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
}

}  // namespace quorvane::platform
