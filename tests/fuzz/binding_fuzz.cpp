// Fuzzes the binding's argument decoding with one JSON text per run: the text
// is decoded as the arguments of every operation (an object also as the one
// configuration of the two start operations). Operations that neither start a
// claimer nor reach the platform also run through Binding::call, on an App
// whose platform address cannot connect; the start operations and the two
// lookups are only decoded, so no run starts a thread or sends a request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "backend/app.h"
#include "backend/binding.h"
#include "backend/config_rendering.h"
#include "claim/auto_claim_config.h"
#include "claim/auto_claimer.h"
#include "claim/run_hours.h"
#include "fuzz_check.h"
#include "platform/json_reading.h"

namespace {

using nlohmann::json;
using quorvane::backend::Binding;
using quorvane::fuzz::check;
namespace claim = quorvane::claim;

constexpr std::string_view kUnreachable = "http://127.0.0.1:1";
// Test cookies carry this marker (tests/secrets/test_cookies.txt), and so do the
// seeds: whatever surrounds it, no rejection may quote it.
constexpr std::string_view kCookieMarker = "SECRET-COOKIE";

void checkRejection(const std::string& rejection) {
  check(rejection.find(kCookieMarker) == std::string::npos, "a rejection quotes a cookie");
}

bool runsSafely(std::string_view operation) {
  return operation != "StartAccountTask" && operation != "StartAutoClaiming" &&
         operation != "GetTaskLabels" && operation != "GetUserInfo";
}

// One App for the whole run, never destroyed: libFuzzer may end the process
// from inside its loop, and a reachable App is no leak to LeakSanitizer.
const Binding& binding() {
  static auto* const app = [] {
    quorvane::backend::AppOptions options;
    options.platformBaseUrl = std::string(kUnreachable);
    options.echo = [](std::string_view) {};
    options.logger = quorvane::backend::Logger([](std::string_view) {});
    auto created = quorvane::backend::App::create(std::move(options));
    if (!created) {
      std::fprintf(stderr, "binding_fuzz: %s\n", created.error().message.c_str());
      std::abort();
    }
    return created->release();
  }();
  static const auto* const bound = new Binding(*app);
  return *bound;
}

// The same arguments with the configuration's cookie (when it has a text one)
// changed to another text: nothing but the cookie field may tell them apart.
std::optional<json> withOtherCookie(const json& arguments) {
  if (!arguments.is_array() || arguments.empty() || !arguments[0].is_object()) return std::nullopt;
  json changed = arguments;
  // The member the reader would take; `changed` is our own copy to change.
  auto* cookie = const_cast<json*>(quorvane::json_reading::findMember(changed[0], "Cookie"));
  if (cookie == nullptr || !cookie->is_string()) return std::nullopt;
  *cookie = cookie->get<std::string>() + "#other";
  return changed;
}

void checkConfig(const claim::AutoClaimConfig& config) {
  auto again = claim::configFromJson(claim::toJson(config));
  check(again.has_value(), "a decoded configuration does not read back");
  check(claim::toJson(*again) == claim::toJson(config), "a configuration changed reading back");

  claim::AutoClaimConfig other = config;
  other.Cookie += "#other";
  check(
      quorvane::backend::renderConfigForLog(config) == quorvane::backend::renderConfigForLog(other),
      "the configuration's log line depends on the cookie");

  // As the App starts a claimer: the address is always its own.
  claim::AutoClaimConfig started = config;
  started.ServerBaseURL = std::string(kUnreachable);
  auto normal = claim::normaliseConfig(started);
  const bool hoursRead = claim::readRunHours(config.RunFrom, config.RunUntil).has_value();
  check(normal.has_value() == (!config.Cookie.empty() && hoursRead),
        "only a missing cookie or run hours that do not read may refuse a start");
  if (!normal) return;
  check(!normal->TaskType.empty() && normal->ClaimLimit > 0 && normal->MaxPages >= 0 &&
            normal->ConcurrentClaims > 0 && normal->Interval >= 0.001,
        "a normalised configuration is out of range");
  check(claim::toJson(*claim::normaliseConfig(*normal)) == claim::toJson(*normal),
        "normalising is not idempotent");
  check(claim::tickerPeriod(normal->Interval).count() > 0, "a normalised interval ticks never");
  const std::int64_t most = claim::maxConcurrentFor(normal->ConcurrentClaims);
  check(most >= 4 && most >= normal->ConcurrentClaims, "fewer passes allowed than claims");
  check(!claim::intervalEcho(config.Interval).empty(), "no interval echo");
}

void decodeAs(std::string_view operation, const json& arguments) {
  auto decoded = Binding::decode(operation, arguments);
  if (!decoded) {
    checkRejection(decoded.error());
    check(decoded.error().starts_with(std::string(operation) + ": "),
          "a rejection does not start with the operation's name");
    if (auto other = withOtherCookie(arguments)) {
      auto again = Binding::decode(operation, *other);
      check(!again.has_value() && again.error() == decoded.error(),
            "a rejection depends on the cookie");
    }
    return;
  }
  const bool record = decoded->config.has_value() || decoded->historyQuery.has_value() ||
                      decoded->historyFilter.has_value();
  check(record || decoded->texts.size() == arguments.size(),
        "decoded texts do not match the arguments");
  if (decoded->config) checkConfig(*decoded->config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quorvane::json_reading::parseSingleValue(text);

  for (const auto& operation : Binding::operationNames()) {
    if (runsSafely(operation)) {
      auto result = binding().call(operation, text);
      check(parsed.has_value() || !result.has_value(), "a call ran with arguments not JSON");
      if (!result) checkRejection(result.error());
      if (result) (void)result->dump();  // throws on text the page could not read
    }
    if (parsed) decodeAs(operation, *parsed);
  }
  if (parsed && parsed->is_object()) {
    const json wrapped = json::array({*parsed});
    decodeAs("StartAccountTask", wrapped);
    decodeAs("StartAutoClaiming", wrapped);
  }
  return 0;
}
