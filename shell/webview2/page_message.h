#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_host/page_channel.h"
#include "shell/window_shell.h"

// What travels between the page and the shell over WebView2's one message
// channel (chrome.webview.postMessage one way, PostWebMessageAsString the
// other). The bridge script's channels (channels.js) wrap each post in an
// envelope naming the channel and, where an answer is due, the post's number:
//   page to shell  {"id": 7, "channel": "call", "message": "<the channel's text>"}
//   shell to page  {"id": 7, "reply": "<reply JSON text>"} or {"id": 7, "failure": "<text>"}
namespace quorvane::shell::webview2 {

struct PageMessage {
  std::uint64_t id = 0;
  Channel channel = Channel::Call;
  std::string message;
};

// Why an envelope cannot be served, and the number to answer that to when the
// envelope had a readable one. The text names what was wrong, never the
// message (a call's arguments may hold a login cookie).
struct EnvelopeFault {
  std::optional<std::uint64_t> id;
  std::string text;
};

std::expected<PageMessage, EnvelopeFault> decodePageMessage(std::string_view text);

// The envelope answering post `id` with `outcome`.
std::string answerEnvelope(std::uint64_t id, const CallOutcome& outcome);

}  // namespace quorvane::shell::webview2
