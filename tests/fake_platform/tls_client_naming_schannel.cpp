#include <windows.h>

#include "tests/fake_platform/tls_client_naming.h"

namespace quorvane::fake {

// With a CA blob of its own, libcurl 7.88's Schannel backend compares the host with the
// certificate's DNS entries (CertGetNameString) and never with its IP entries.
bool tlsClientMatchesAddresses() {
  return false;
}

std::string_view nameMismatchText() {
  return "failed to match connection hostname";
}

namespace {

// The way libcurl 7.88's Schannel code tells Wine (and leaves ALPN out there).
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool tlsClientSpeaksHttp2() {
  return !underWine();
}

bool tlsClientResumesSessions() {
  return !underWine();
}

}  // namespace quorvane::fake
