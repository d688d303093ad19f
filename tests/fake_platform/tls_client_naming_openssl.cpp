#include "tests/fake_platform/tls_client_naming.h"

namespace quorvane::fake {

bool tlsClientMatchesAddresses() {
  return true;
}

std::string_view nameMismatchText() {
  return "no alternative certificate subject name matches";
}

bool tlsClientSpeaksHttp2() {
  return true;
}

bool tlsClientResumesSessions() {
  return true;
}

}  // namespace quorvane::fake
