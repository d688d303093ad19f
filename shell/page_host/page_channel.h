#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane::shell {

// The bridge script's ways to the shell. Each window carries them its own way
// (WebKit: one script message handler each; WebView2: one message channel with
// the channel's name in an envelope), so both names live here, once.
enum class Channel {
  Call,       // a bound operation's call; answered
  Open,       // openExternal's address; never answered
  Save,       // saveFile's request; answered
  SaveAs,     // saveFileAs's request; answered with the written file's name
  Key,        // cookieKey's request; answered with the key, once per document
  Autostart,  // startsWithSession's and setStartsWithSession's request; answered with the state
};

struct ChannelNames {
  Channel channel;
  std::string_view handler;   // window.webkit.messageHandlers.<handler> in the bridge script
  std::string_view envelope;  // the envelope's "channel" under WebView2 (channels.js)
  bool answered;              // whether the page waits for an answer
};

inline constexpr std::array<ChannelNames, 6> kChannels{{
    {Channel::Call, "quorvaneCall", "call", true},
    {Channel::Open, "quorvaneOpen", "open", false},
    {Channel::Save, "quorvaneSave", "save", true},
    {Channel::SaveAs, "quorvaneSaveAs", "saveAs", true},
    {Channel::Key, "quorvaneKey", "key", true},
    {Channel::Autostart, "quorvaneAutostart", "autostart", true},
}};

constexpr const ChannelNames& namesOf(Channel channel) {
  for (const ChannelNames& names : kChannels) {
    if (names.channel == channel) return names;
  }
  return kChannels[0];  // unreachable: every channel is in the table
}

constexpr std::optional<Channel> channelOfEnvelope(std::string_view name) {
  for (const ChannelNames& names : kChannels) {
    if (names.envelope == name) return names.channel;
  }
  return std::nullopt;
}

}  // namespace quorvane::shell
