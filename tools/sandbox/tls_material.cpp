#include "tools/sandbox/tls_material.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quorvane::fake {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Long enough for a demo left running for days; nobody keeps these files.
constexpr long kValiditySeconds = 30L * 24 * 60 * 60;

struct KeyAndCert {
  PkeyPtr key;
  X509Ptr cert;
};

#if defined(_WIN32)
// Under Wine, Windows' certificate code refused about one ECDSA-signed fixture chain in a few
// hundred ("CertGetCertificateChain error mask: 0x00000008", a signature not valid) that
// OpenSSL accepts. It reads RSA chains alike every time.
std::expected<PkeyPtr, std::string> makeKey() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  if (!key) return std::unexpected(opensslError("RSA key generation"));
  return key;
}
#else
std::expected<PkeyPtr, std::string> makeKey() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::unexpected(opensslError("EC key generation"));
  return key;
}
#endif

bool addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // a positive serial
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return set;
}

// A certificate for `key` named `commonName`, signed by the issuer (or by itself when the issuer
// is null), with the extensions given as (nid, value) pairs.
std::expected<X509Ptr, std::string> makeCertificate(
    EVP_PKEY* key, std::string_view commonName, const KeyAndCert* issuer,
    std::initializer_list<std::pair<int, const char*>> extensions) {
  X509Ptr cert(X509_new());
  if (!cert) return std::unexpected(opensslError("X509_new"));
  if (X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()) ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return std::unexpected(opensslError("certificate fields"));
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn(commonName);
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("quorvane tests"), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                 0) != 1) {
    return std::unexpected(opensslError("certificate name"));
  }
  X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert.get();
  EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : key;
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert)) != 1) {
    return std::unexpected(opensslError("issuer name"));
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuerCert, cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    if (!addExtension(cert.get(), &ctx, nid, value)) {
      return std::unexpected(opensslError(std::string("extension ") + OBJ_nid2sn(nid)));
    }
  }
  if (X509_sign(cert.get(), signingKey, EVP_sha256()) <= 0) {
    return std::unexpected(opensslError("X509_sign"));
  }
  return cert;
}

std::expected<KeyAndCert, std::string> makeCa(std::string_view commonName) {
  auto key = makeKey();
  if (!key) return std::unexpected(key.error());
  auto cert = makeCertificate(key->get(), commonName, nullptr,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
  if (!cert) return std::unexpected(cert.error());
  return KeyAndCert{std::move(*key), std::move(*cert)};
}

std::expected<std::string, std::string> toPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) {
    return std::unexpected(opensslError("PEM_write_bio_X509"));
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string opensslError(std::string_view what) {
  std::string text(what);
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return text + " failed";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return text + " failed: " + buffer;
}

std::expected<std::string, std::string> makeStandaloneCaPem(std::string_view commonName) {
  auto ca = makeCa(commonName);
  if (!ca) return std::unexpected(ca.error());
  return toPem(ca->cert.get());
}

namespace {

// Each fixture's CA is a CA of its own, down to its name: Windows' chain engine looks issuers up
// by name among the certificates a process has met, and two CAs of one name in one test program
// could have it check a chain against the other's key.
std::string uniqueCaName() {
  unsigned char random[8] = {};
  std::string name = "quorvane fake platform test CA ";
  if (RAND_bytes(random, sizeof random) != 1) return name + "(no random name)";
  for (unsigned char byte : random) {
    constexpr char kHex[] = "0123456789abcdef";
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name;
}

}  // namespace

std::expected<ServerTls, std::string> makeServerTls() {
  auto ca = makeCa(uniqueCaName());
  if (!ca) return std::unexpected(ca.error());
  auto serverKey = makeKey();
  if (!serverKey) return std::unexpected(serverKey.error());
  auto serverCert = makeCertificate(serverKey->get(), "127.0.0.1", &*ca,
                                    {{NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid:always"}});
  if (!serverCert) return std::unexpected(serverCert.error());

  SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) return std::unexpected(opensslError("SSL_CTX_new"));
  if (SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context.get(), serverCert->get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), serverKey->get()) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    return std::unexpected(opensslError("server TLS context"));
  }

  auto caPem = toPem(ca->cert.get());
  if (!caPem) return std::unexpected(caPem.error());
  return ServerTls{std::move(*caPem), std::move(context)};
}

}  // namespace quorvane::fake
