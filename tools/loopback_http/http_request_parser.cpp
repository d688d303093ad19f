#include "tools/loopback_http/http_request_parser.h"

#include <charconv>
#include <cstdint>
#include <expected>

namespace quorvane::loopback {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Changes ASCII letters only and ignores the locale, so other bytes have to match exactly.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Compares whole items of a comma-separated list: "close" is found in "keep-alive, Close" but not
// in "closed".
bool containsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (equalsIgnoringCase(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The last non-empty element of a comma-separated list (empty elements are allowed and mean
// nothing).
std::string_view lastToken(std::string_view list) {
  std::string_view last;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view element = trim(list.substr(0, comma));
    if (!element.empty()) last = element;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return last;
}

// Every line of a header in order, joined as one list: several Transfer-Encoding lines are one
// list of codings.
std::optional<std::string> joinedHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  std::optional<std::string> joined;
  for (const auto& [key, value] : headers) {
    if (!equalsIgnoringCase(key, name)) continue;
    joined = joined ? *joined + ", " + value : value;
  }
  return joined;
}

std::size_t countHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view name) {
  std::size_t count = 0;
  for (const auto& header : headers) count += equalsIgnoringCase(header.first, name) ? 1 : 0;
  return count;
}

// A decimal Content-Length, or the status that refuses it.
std::expected<std::size_t, int> contentLengthOf(const std::string& text) {
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec == std::errc::result_out_of_range) return std::unexpected(413);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::unexpected(400);
  }
  return length;
}

ParseResult invalid(int status) {
  ParseResult result;
  result.status = ParseResult::Status::Invalid;
  result.errorStatus = status;
  return result;
}

// The status starts as Incomplete, so returning an untouched value asks for more bytes. `consumed`
// counts from the first chunk-size line, not from the start of the request.
struct ChunkedBody {
  ParseResult::Status status = ParseResult::Status::Incomplete;
  int errorStatus = 400;
  std::string body;
  std::size_t consumed = 0;
};

ChunkedBody refusedChunks(int status) {
  ChunkedBody out;
  out.status = ParseResult::Status::Invalid;
  out.errorStatus = status;
  return out;
}

// A line that has not ended yet is judged by what has come so far, so that an endless line is
// refused at its cap instead of being waited for.
bool lineTooLong(std::string_view data, std::size_t from, std::size_t lineEnd, std::size_t cap) {
  const std::size_t length =
      lineEnd == std::string_view::npos ? data.size() - from : lineEnd - from;
  return length > cap;
}

// With `copy` false the chunks are only walked and counted: a body that is still arriving is
// parsed again on every read, and copying it each time would cost its length squared.
ChunkedBody decodeChunked(std::string_view data, const RequestLimits& limits, bool copy) {
  ChunkedBody out;
  std::size_t pos = 0;
  std::size_t bodySize = 0;
  for (;;) {
    const std::size_t lineEnd = data.find(kLineEnd, pos);
    if (lineTooLong(data, pos, lineEnd, limits.chunkLineBytes)) return refusedChunks(400);
    if (lineEnd == std::string_view::npos) return out;
    std::string_view sizeText = data.substr(pos, lineEnd - pos);
    // Chunk extensions are dropped: "a;x=yz" leaves "a", a chunk of ten bytes.
    sizeText = trim(sizeText.substr(0, sizeText.find(';')));
    std::uint64_t size = 0;
    const auto [end, ec] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
    // Tested before the general error check, so that a size too big for 64 bits is answered as too
    // large and not as malformed.
    if (ec == std::errc::result_out_of_range) return refusedChunks(413);
    if (ec != std::errc{} || end != sizeText.data() + sizeText.size() || sizeText.empty()) {
      return refusedChunks(400);
    }
    // The first test keeps the sum from wrapping: a size near the top of 64 bits could otherwise
    // bring it back under the cap. With a cap of 16, a chunk of 10 followed by a size line of 7
    // gives 17 and is refused before the second chunk's data arrives.
    if (size > limits.bodyBytes || bodySize + size > limits.bodyBytes) {
      return refusedChunks(413);
    }
    pos = lineEnd + kLineEnd.size();
    if (size == 0) {
      // Trailer lines, if any, end with an empty line; their content is of no interest.
      const std::size_t trailersStart = pos;
      for (;;) {
        const std::size_t trailerEnd = data.find(kLineEnd, pos);
        // Measured from the first trailer, not from the current line, so many short trailers
        // cannot add up past the cap.
        if (lineTooLong(data, trailersStart, trailerEnd, limits.trailerBytes)) {
          return refusedChunks(431);
        }
        if (trailerEnd == std::string_view::npos) return out;
        // A line end right at `pos` means nothing stands before it. For "0\r\n\r\n" that is found
        // at offset 3, and 5 bytes are consumed.
        const bool emptyLine = trailerEnd == pos;
        pos = trailerEnd + kLineEnd.size();
        if (emptyLine) {
          out.status = ParseResult::Status::Complete;
          out.consumed = pos;
          return out;
        }
      }
    }
    // Waits for the chunk's data together with its line end, which keeps both substr calls below
    // within the data.
    if (data.size() < pos + size + kLineEnd.size()) return out;
    if (copy) out.body.append(data.substr(pos, size));
    bodySize += size;
    // Data not followed by a line end means the announced size was wrong, and no later chunk
    // boundary could be relied on.
    if (data.substr(pos + size, kLineEnd.size()) != kLineEnd) return refusedChunks(400);
    pos += size + kLineEnd.size();
  }
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

ParseResult parseRequest(std::string_view buffer, const RequestLimits& limits) {
  if (lineTooLong(buffer, 0, buffer.find(kLineEnd), limits.requestLineBytes)) return invalid(414);
  const std::size_t headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    return buffer.size() > limits.headerBytes ? invalid(431) : ParseResult{};
  }
  if (headEnd > limits.headerBytes) return invalid(431);

  std::string_view head = buffer.substr(0, headEnd);
  const std::size_t firstLineEnd = head.find(kLineEnd);
  const std::string_view requestLine = head.substr(0, firstLineEnd);
  std::string_view headerLines =
      firstLineEnd == std::string_view::npos ? std::string_view{} : head.substr(firstLineEnd + 2);

  ParseResult result;
  HttpRequest& request = result.request;
  const std::size_t space1 = requestLine.find(' ');
  const std::size_t space2 =
      space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
  if (space1 == 0 || space2 == std::string_view::npos || space2 == space1 + 1) return invalid(400);
  request.method = requestLine.substr(0, space1);
  const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  request.version = requestLine.substr(space2 + 1);
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") return invalid(505);
  if (target.empty() || target.front() != '/') return invalid(400);
  const std::size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);

  while (!headerLines.empty()) {
    const std::size_t lineEnd = headerLines.find(kLineEnd);
    const std::string_view line = headerLines.substr(0, lineEnd);
    headerLines =
        lineEnd == std::string_view::npos ? std::string_view{} : headerLines.substr(lineEnd + 2);
    const std::size_t colon = line.find(':');
    // Folded continuation lines are obsolete and would smuggle text past a header check.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' ||
        line.front() == '\t') {
      return invalid(400);
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }

  // Two Host lines leave it to each reader which one names the site: the host check here could
  // pass on one while something behind it goes by the other.
  if (countHeader(request.headers, "Host") > 1) return invalid(400);

  const std::optional<std::string> connection = findHeader(request.headers, "Connection");
  request.keepAlive = request.version == "HTTP/1.1"
                          ? !(connection && containsToken(*connection, "close"))
                          : (connection && containsToken(*connection, "keep-alive"));

  const std::size_t bodyStart = headEnd + 4;
  const std::string_view rest = buffer.substr(bodyStart);
  const std::optional<std::string> transferEncoding =
      findHeader(request.headers, "Transfer-Encoding");
  const std::optional<std::string> contentLength = findHeader(request.headers, "Content-Length");
  const std::optional<std::string> expect = findHeader(request.headers, "Expect");
  const bool wantsContinue = expect && equalsIgnoringCase(*expect, "100-continue");

  if (transferEncoding) {
    // The last coding over every Transfer-Encoding line must be chunked: a body coded last with
    // anything else ends only when the connection does, so where this request ends and the next
    // begins would be anybody's guess.
    if (contentLength || !containsToken(*transferEncoding, "chunked") ||
        !equalsIgnoringCase(lastToken(*joinedHeader(request.headers, "Transfer-Encoding")),
                            "chunked")) {
      return invalid(400);
    }
    ChunkedBody chunked = decodeChunked(rest, limits, false);
    if (chunked.status == ParseResult::Status::Complete)
      chunked = decodeChunked(rest, limits, true);
    if (chunked.status == ParseResult::Status::Invalid) return invalid(chunked.errorStatus);
    if (chunked.status == ParseResult::Status::Incomplete) {
      ParseResult waiting;
      waiting.awaitsContinue = wantsContinue && rest.empty();
      return waiting;
    }
    request.body = std::move(chunked.body);
    result.consumed = bodyStart + chunked.consumed;
    result.status = ParseResult::Status::Complete;
    return result;
  }

  std::size_t length = 0;
  if (contentLength) {
    const std::expected<std::size_t, int> announced = contentLengthOf(*contentLength);
    if (!announced) return invalid(announced.error());
    length = *announced;
    // Repeated lines must agree, or two readers could see two different bodies in these bytes.
    for (const auto& [key, value] : request.headers) {
      if (!equalsIgnoringCase(key, "Content-Length")) continue;
      const std::expected<std::size_t, int> again = contentLengthOf(value);
      if (!again || *again != length) return invalid(400);
    }
    if (length > limits.bodyBytes) return invalid(413);
  }
  if (rest.size() < length) {
    ParseResult waiting;
    waiting.awaitsContinue = wantsContinue && rest.empty();
    return waiting;
  }
  request.body = rest.substr(0, length);
  result.consumed = bodyStart + length;
  result.status = ParseResult::Status::Complete;
  return result;
}

}  // namespace quorvane::loopback
