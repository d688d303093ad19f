#include "shell/webview2/page_message.h"

#include <nlohmann/json.hpp>

#include "shell/json_depth.h"

namespace quorvane::shell::webview2 {

namespace {

std::optional<Channel> channelNamed(const nlohmann::json& name) {
  if (!name.is_string()) return std::nullopt;
  return channelOfEnvelope(name.get_ref<const std::string&>());
}

}  // namespace

std::expected<PageMessage, EnvelopeFault> decodePageMessage(std::string_view text) {
  // The envelope holds the call's text as a string, so it is one level deep;
  // the call itself is checked again when it is read.
  if (nestsDeeperThan(text, kMaxCallNesting)) {
    return std::unexpected(EnvelopeFault{std::nullopt, "the message nests too deep"});
  }
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(EnvelopeFault{std::nullopt, "the message could not be read"});
  }
  std::optional<std::uint64_t> id;
  if (const auto found = json.find("id"); found != json.end() && found->is_number_unsigned()) {
    id = found->get<std::uint64_t>();
  }
  const auto channel = json.contains("channel") ? channelNamed(json["channel"]) : std::nullopt;
  if (!channel) return std::unexpected(EnvelopeFault{id, "the message names no channel"});
  if (!id && namesOf(*channel).answered) {
    return std::unexpected(EnvelopeFault{std::nullopt, "the message carries no number"});
  }
  const auto message = json.find("message");
  if (message == json.end() || !message->is_string()) {
    return std::unexpected(EnvelopeFault{id, "the message carries no text"});
  }
  return PageMessage{id.value_or(0), *channel, message->get<std::string>()};
}

std::string answerEnvelope(std::uint64_t id, const CallOutcome& outcome) {
  nlohmann::json envelope = {{"id", id}};
  if (outcome) {
    envelope["reply"] = *outcome;
  } else {
    envelope["failure"] = outcome.error();
  }
  // A reply is the backend's JSON text, already valid UTF-8; a failure text
  // may quote something odd, and must reach the page all the same.
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::shell::webview2
