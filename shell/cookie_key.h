#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The page's key for the login cookies at rest, kept in the system's secret
// store rather than beside the cookies in the web view's data folder. This is
// the part without a secret store or a display: the key's bytes, its reply to
// the page and the create-once rule; shell/gtk/libsecret_store.* is the store.
namespace quorvane::shell {

inline constexpr std::size_t kCookieKeyBytes = 32;

// 32 bytes for AES-256; wiped when they go.
class CookieKey {
 public:
  CookieKey() = default;
  explicit CookieKey(const std::array<unsigned char, kCookieKeyBytes>& bytes) : bytes_(bytes) {}
  CookieKey(const CookieKey&) = default;
  CookieKey& operator=(const CookieKey&) = default;
  ~CookieKey();

  const std::array<unsigned char, kCookieKeyBytes>& bytes() const { return bytes_; }
  std::array<unsigned char, kCookieKeyBytes>& bytes() { return bytes_; }
  friend bool operator==(const CookieKey&, const CookieKey&) = default;

 private:
  std::array<unsigned char, kCookieKeyBytes> bytes_{};
};

enum class KeyFailureKind {
  // Nothing answers for the secret store (no daemon, no session bus): the page
  // keeps its own key and says so.
  NoSecretService,
  // The secret store answered but refused or failed (a locked keyring, a
  // dismissed prompt), or no random bytes could be had.
  Failed,
};

// Why no key came. The text never holds the key.
struct KeyFailure {
  KeyFailureKind kind = KeyFailureKind::Failed;
  std::string text;
};

template <class T>
using KeyResult = std::expected<T, KeyFailure>;

// No item for this program in the store at all: the only finding after which a
// key is made.
struct NoStoredKey {
  friend bool operator==(const NoStoredKey&, const NoStoredKey&) = default;
};

// An item for this program is there but its value could not be read: its
// keyring stayed locked (the worker dismissed the unlock prompt). libsecret
// answers this like a key that is not there, "no value, no error", so the
// store tells the two apart by listing the items, which a locked keyring
// still shows.
struct LockedKey {
  friend bool operator==(const LockedKey&, const LockedKey&) = default;
};

using StoredKey = std::variant<CookieKey, NoStoredKey, LockedKey>;

// The system's secret store, asked without waiting: each answer comes later on
// the thread that asked (the UI thread's main loop), exactly once.
class SecretStore {
 public:
  using Found = KeyResult<StoredKey>;
  using Added = KeyResult<void>;

  virtual ~SecretStore() = default;
  virtual void lookup(std::move_only_function<void(Found)> done) = 0;
  // Stores the key only where the store holds no item for this program, and
  // fails where one is there, readable or not: an item is never replaced, or
  // every cookie sealed under the key it held is lost for good.
  virtual void add(const CookieKey& key, std::move_only_function<void(Added)> done) = 0;
};

// 32 bytes from the system's CSPRNG (getrandom on Linux, BCryptGenRandom on Windows).
KeyResult<CookieKey> randomCookieKey();

using KeyAnswer = std::move_only_function<void(KeyResult<CookieKey>)>;

// Hands out the stored key, making and storing one on first use: only when the
// store holds no item at all, never over one it cannot read. Requests
// arriving while one is under way wait for its answer instead of asking again,
// so two first uses at once end with one key, not two with the second stored
// over the first. A key is handed out only once it is stored: one the store
// lost would seal a book nobody can open after a restart. Nothing is kept
// between requests. Lives on the UI thread; may go while the store still owes
// an answer, which then finds it gone.
class CookieKeyKeeper {
 public:
  using RandomKey = std::function<KeyResult<CookieKey>()>;

  explicit CookieKeyKeeper(SecretStore& store, RandomKey random = randomCookieKey);
  ~CookieKeyKeeper();
  CookieKeyKeeper(const CookieKeyKeeper&) = delete;
  CookieKeyKeeper& operator=(const CookieKeyKeeper&) = delete;

  void request(KeyAnswer answer);

  // What the store's late answers reach through a weak reference (cookie_key.cpp).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The page's reply: {"key":"<base64>"} with a key, {"key":null} where no secret
// service answers. Any other failure rejects the page's call with its text.
std::string cookieKeyReplyJson(const CookieKey& key);
std::string noSecretServiceReplyJson();

// Overwrites a text that held key material before it is freed.
void wipe(std::string& text);

}  // namespace quorvane::shell
