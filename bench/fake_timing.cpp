/*
 * Turns the text of a timing file into TimedRequest values, one for each line. Text is cut into
 * lines by parseFakeTiming and into words by parseLine, and the first line that does not read ends
 * the parse with its number. The results hold numbers and no views, so they outlive the text they
 * came from.
 */
#include "bench/fake_timing.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace quorvane::bench {

namespace {

// The part between the prefix and the ending is free, so any question path ending in /list counts
// as a list request.
RequestKind kindOf(std::string_view path) {
  if (path == "/edushop/user/common/info") return RequestKind::UserInfo;
  if (path.starts_with("/edushop/question/") && path.ends_with("/list")) return RequestKind::List;
  if (path.starts_with("/edushop/question/") && path.ends_with("/claim")) {
    return RequestKind::Claim;
  }
  return RequestKind::Other;
}

template <class T>
bool readNumber(std::string_view text, T& out) {
  // The number must fill the whole text: "12x" and an empty text are both refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "NAME=VALUE" as VALUE, when the field is called NAME.
std::optional<std::string_view> field(std::string_view word, std::string_view name) {
  // The length is checked before the character after the name is looked at. For the name "conn",
  // "conn=7" gives "7", while "connection=7" does not match.
  if (!word.starts_with(name) || word.size() <= name.size() || word[name.size()] != '=') {
    return std::nullopt;
  }
  return word.substr(name.size() + 1);
}

std::optional<TimedRequest> parseLine(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    // Each single space separates, so a double space makes an empty word and throws off the count
    // of five.
    const std::size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  }
  if (words.size() != 5) return std::nullopt;
  TimedRequest request;
  // The first word has to be there but is not looked at.
  request.kind = kindOf(words[1]);
  const auto connection = field(words[2], "conn");
  const auto received = field(words[3], "received");
  const auto replied = field(words[4], "replied");
  if (!connection || !received || !replied || !readNumber(*connection, request.connection) ||
      !readNumber(*received, request.receivedNs)) {
    return std::nullopt;
  }
  // A "-" stands for no reply and leaves `repliedNs` empty.
  if (*replied != "-") {
    std::int64_t at = 0;
    if (!readNumber(*replied, at)) return std::nullopt;
    request.repliedNs = at;
  }
  return request;
}

}  // namespace

std::expected<std::vector<TimedRequest>, std::string> parseFakeTiming(std::string_view text) {
  std::vector<TimedRequest> requests;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // A final newline adds no further line, but an empty line in the middle is an error.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    auto request = parseLine(line);
    if (!request)
      return std::unexpected("timing line " + std::to_string(number) + " does not read");
    requests.push_back(*request);
  }
  return requests;
}

std::expected<std::vector<TimedRequest>, std::string> readFakeTiming(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("the fake wrote no timing file");
  std::stringstream text;
  text << file.rdbuf();
  return parseFakeTiming(text.str());
}

std::vector<TimedRequest> requestsOfKind(const std::vector<TimedRequest>& all, RequestKind kind) {
  std::vector<TimedRequest> some;
  std::ranges::copy_if(all, std::back_inserter(some),
                       [kind](const TimedRequest& r) { return r.kind == kind; });
  return some;
}

}  // namespace quorvane::bench
