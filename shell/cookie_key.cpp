#include "shell/cookie_key.h"

#include <utility>
#include <variant>

#include "shell/secure_bytes.h"

namespace quorvane::shell {

CookieKey::~CookieKey() {
  wipeBytes(bytes_.data(), bytes_.size());
}

KeyResult<CookieKey> randomCookieKey() {
  CookieKey key;
  if (!fillRandom(key.bytes())) {
    return std::unexpected(KeyFailure{KeyFailureKind::Failed, "no random bytes for a key"});
  }
  return key;
}

struct CookieKeyKeeper::State {
  // Borrowed, so the store has to outlive the keeper.
  SecretStore& store;
  RandomKey random;
  // Not empty exactly while a round is under way.
  std::vector<KeyAnswer> waiting;

  void answerAll(const KeyResult<CookieKey>& outcome) {
    // Answers may ask again (a page reloading at once): they start a new round.
    std::vector<KeyAnswer> answers = std::exchange(waiting, {});
    for (auto& answer : answers) answer(outcome);
  }
};

namespace {

void addNew(const std::weak_ptr<CookieKeyKeeper::State>& weak, CookieKey key);

void onFound(const std::weak_ptr<CookieKeyKeeper::State>& weak, SecretStore::Found found) {
  auto state = weak.lock();
  if (!state) return;
  if (!found) return state->answerAll(std::unexpected(std::move(found.error())));
  if (const auto* key = std::get_if<CookieKey>(&*found)) return state->answerAll(*key);
  if (std::holds_alternative<LockedKey>(*found)) {
    // A failed store, as a dismissed prompt is: the page keeps its own key for
    // this start, and the book sealed under the stored key waits for the next.
    return state->answerAll(std::unexpected(
        KeyFailure{KeyFailureKind::Failed, "the keyring holding the cookie key stayed locked"}));
  }
  auto made = state->random();
  if (!made) return state->answerAll(std::unexpected(std::move(made.error())));
  addNew(weak, *made);
}

void addNew(const std::weak_ptr<CookieKeyKeeper::State>& weak, CookieKey key) {
  auto state = weak.lock();
  if (!state) return;
  state->store.add(key, [weak, key](SecretStore::Added stored) {
    auto alive = weak.lock();
    if (!alive) return;
    if (!stored) return alive->answerAll(std::unexpected(std::move(stored.error())));
    alive->answerAll(key);
  });
}

}  // namespace

CookieKeyKeeper::CookieKeyKeeper(SecretStore& store, RandomKey random)
    : state_(std::make_shared<State>(State{store, std::move(random), {}})) {}

CookieKeyKeeper::~CookieKeyKeeper() = default;

void CookieKeyKeeper::request(KeyAnswer answer) {
  // Queued before the lookup starts, because the store may answer before lookup() returns.
  state_->waiting.push_back(std::move(answer));
  if (state_->waiting.size() > 1) return;  // a round is under way and answers everyone
  state_->store.lookup([weak = std::weak_ptr(state_)](SecretStore::Found found) {
    onFound(weak, std::move(found));
  });
}

namespace {

std::string base64(const std::array<unsigned char, kCookieKeyBytes>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes need 8 digits. Reserving them all avoids a reallocation
  // that would leave part of the key behind in freed memory.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // A last group of one byte gives two digits and two '=': 0xff becomes "/w==".
    const std::size_t left = bytes.size() - i;
    const unsigned group = (unsigned{bytes[i]} << 16) |
                           (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0U) |
                           (left > 2 ? unsigned{bytes[i + 2]} : 0U);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

}  // namespace

std::string cookieKeyReplyJson(const CookieKey& key) {
  std::string digits = base64(key.bytes());
  // Built in place: a temporary concatenation would free a copy of the key unwiped.
  std::string reply;
  // The text around the digits takes 10 characters, so 11 is enough for `reply` never to
  // reallocate.
  reply.reserve(digits.size() + 11);
  reply += "{\"key\":\"";
  reply += digits;
  reply += "\"}";
  wipe(digits);
  // The reply still contains the key; only the intermediate digits have been wiped.
  return reply;
}

std::string noSecretServiceReplyJson() {
  return R"({"key":null})";
}

void wipe(std::string& text) {
  wipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace quorvane::shell
