#include "shell/windows/cookie_key_reply.h"

#include "shell/cookie_key.h"
#include "shell/secure_bytes.h"

namespace quorvane::shell::windows {

CallOutcome cookieKeyReply(const ProtectedKeyFile& file) {
  auto made = file.getOrCreate();
  if (!made) return std::unexpected(made.error().message);
  // Into the type that wipes itself, and the plain copy wiped at once.
  const shell::CookieKey key(*made);
  wipeBytes(made->data(), made->size());
  return cookieKeyReplyJson(key);
}

}  // namespace quorvane::shell::windows
