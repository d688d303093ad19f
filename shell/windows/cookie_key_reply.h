#pragma once

#include "shell/window_shell.h"
#include "shell/windows/protected_key_file.h"

namespace quorvane::shell::windows {

// The page's cookieKey answer on Windows, from the DPAPI-sealed key file: the
// same {"key":"<base64>"} reply as the secret store's on Linux, made and sealed
// on first use. A key file that cannot be read or unsealed rejects the call
// with a text that names the file, never the key; the page then keeps its
// cookies sealed and asks again on its next load. There is no "no secret
// service" answer here: the user's account is always there to seal with.
CallOutcome cookieKeyReply(const ProtectedKeyFile& file);

}  // namespace quorvane::shell::windows
