// The cookie key's store (shell/gtk/libsecret_store.*) against a real
// gnome-keyring-daemon on a session bus of its own that starts nothing on
// demand (session_bus.conf). With no system prompter on that bus, every unlock
// prompt the daemon raises fails the way a dismissed one does: libsecret then
// answers a lookup with no value and no error, as for a key that is not there.
// The test stands in for the worker's answers by unlocking the login keyring
// with its password over the daemon's own interface.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/window_tests/window_support.h"
#include "shell/cookie_key.h"
#include "shell/gtk/libsecret_store.h"
#include "tests/support/child_process.h"

namespace quorvane::window_tests {
namespace {

using test_support::ChildProcess;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kApplicationId = "org.quorvane.Quorvane.StoreTest";
constexpr const char* kPassword = "test-keyring-password";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

shell::CookieKey keyOf(unsigned char fill) {
  std::array<unsigned char, shell::kCookieKeyBytes> bytes{};
  bytes.fill(fill);
  return shell::CookieKey(bytes);
}

std::string bytesOf(const shell::CookieKey& key) {
  return {key.bytes().begin(), key.bytes().end()};
}

SecretSchema* programSchema() {
  return secret_schema_new("org.quorvane.Quorvane.CookieKey", SECRET_SCHEMA_NONE, "application",
                           SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
}

bool secretServiceOnBus() {
  return commandOutput(
             "gdbus call --session --dest org.freedesktop.DBus --object-path "
             "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
             "org.freedesktop.secrets 2>/dev/null")
      .starts_with("(true,)");
}

// Runs the main loop, where libsecret's answers arrive, until `done` holds.
template <class Done>
bool iterateUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Written the way the program writes it, with any number of bytes.
void storeItem(const std::string& bytes) {
  SecretSchema* schema = programSchema();
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_binary_sync(schema, SECRET_COLLECTION_DEFAULT, "a key", value, nullptr,
                                        &error, "application", kApplicationId, nullptr);
  secret_value_unref(value);
  secret_schema_unref(schema);
  EXPECT_TRUE(stored) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
}

// The item's bytes, read once the keyring is unlocked; nothing when there is none.
std::optional<std::string> itemBytes() {
  SecretSchema* schema = programSchema();
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema, nullptr, &error, "application",
                                                          kApplicationId, nullptr);
  secret_schema_unref(schema);
  EXPECT_EQ(error, nullptr) << error->message;
  g_clear_error(&error);
  if (value == nullptr) return std::nullopt;
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  std::string held(bytes, size);
  secret_value_unref(value);
  return held;
}

void lockKeyring() {
  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  GList* collections = secret_service_get_collections(service);
  const int locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
  ASSERT_GT(locked, 0) << (error != nullptr ? error->message : "nothing was locked");
  g_clear_error(&error);
}

// What the worker's typing the password into the unlock prompt does, without a prompt:
// gnome-keyring's interface for unlocking with the password, over a plain session.
void unlockKeyring() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  GVariant* opened = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
      G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(opened, nullptr) << error->message;
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  const std::string password(kPassword);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
      "text/plain");
  GVariant* unlocked = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", kLoginCollection, secret), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  EXPECT_NE(unlocked, nullptr) << error->message;
  g_clear_error(&error);
  if (unlocked != nullptr) g_variant_unref(unlocked);
  g_variant_unref(output);
  g_variant_unref(opened);
  g_object_unref(bus);
}

class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(secretServiceOnBus()) << "run this on a bus of its own (session_bus.conf)";
    char pattern[] = "/tmp/quorvane-keyring-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    std::ofstream(home_ / "password") << kPassword;
    // The login keyring's password on standard input; exec, so that ending the
    // child ends the daemon itself.
    keyring_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec gnome-keyring-daemon --foreground --unlock "
                                 "--components=secrets < \"$0\"",
                                 (home_ / "password").string()},
        test_support::ChildOptions{.environment = {{"XDG_DATA_HOME", home_.string()}},
                                   .captureOutput = false});
    ASSERT_TRUE(keyring_->started());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!secretServiceOnBus()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no secret service came up";
      std::this_thread::sleep_for(100ms);
    }
  }

  void TearDown() override {
    // libsecret keeps its connection and session to the service for the
    // process; the next test's daemon is another service.
    secret_service_disconnect();
    keyring_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path home_;
  std::unique_ptr<ChildProcess> keyring_;
};

// The store as the worker meets it: the first unlock prompt (the lookup's)
// dismissed, the second (a write's) answered.
class SecondPromptAnswered final : public shell::SecretStore {
 public:
  explicit SecondPromptAnswered(shell::SecretStore& store) : store_(store) {}
  void lookup(std::move_only_function<void(Found)> done) override {
    store_.lookup(std::move(done));
  }
  void add(const shell::CookieKey& key, std::move_only_function<void(Added)> done) override {
    ++writes;
    unlockKeyring();
    store_.add(key, std::move(done));
  }
  int writes = 0;

 private:
  shell::SecretStore& store_;
};

TEST_F(KeyringStore, ALockedKeyringWhoseUnlockPromptIsDismissedKeepsItsKey) {
  const shell::CookieKey kept = keyOf(0x5A);
  storeItem(bytesOf(kept));
  ASSERT_NO_FATAL_FAILURE(lockKeyring());

  shell::gtk::LibsecretStore real(kApplicationId);
  SecondPromptAnswered store(real);
  shell::CookieKeyKeeper keeper(store);
  std::optional<shell::KeyResult<shell::CookieKey>> answer;
  keeper.request([&](shell::KeyResult<shell::CookieKey> outcome) { answer = std::move(outcome); });
  ASSERT_TRUE(iterateUntil([&] { return answer.has_value(); })) << "the keeper never answered";

  ASSERT_FALSE(*answer) << "a key was handed out though the stored one could not be read";
  EXPECT_EQ(answer->error().kind, shell::KeyFailureKind::Failed);
  EXPECT_EQ(store.writes, 0) << "a key was written over one that was there";
  ASSERT_NO_FATAL_FAILURE(unlockKeyring());
  EXPECT_TRUE(itemBytes() == bytesOf(kept)) << "the stored key was replaced";
}

enum class Finding { Key, NoItem, Locked, Failure };

struct StoreCase {
  const char* name;
  std::optional<std::string> item;  // what the keyring holds for the program before
  bool locked;
  Finding lookup;
  bool added;  // whether adding a new key succeeds
};

void PrintTo(const StoreCase& c, std::ostream* out) {
  *out << c.name;
}

Finding findingOf(const shell::SecretStore::Found& found) {
  if (!found) return Finding::Failure;
  if (std::holds_alternative<shell::CookieKey>(*found)) return Finding::Key;
  return std::holds_alternative<shell::LockedKey>(*found) ? Finding::Locked : Finding::NoItem;
}

class KeyringStoreAnswers : public KeyringStore, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(KeyringStoreAnswers, LookupTellsLockedFromAbsentAndAddNeverReplacesAnItem) {
  const StoreCase& c = GetParam();
  if (c.item) storeItem(*c.item);
  if (c.locked) {
    ASSERT_NO_FATAL_FAILURE(lockKeyring());
  }
  shell::gtk::LibsecretStore store(kApplicationId);

  std::optional<shell::SecretStore::Found> found;
  store.lookup([&](shell::SecretStore::Found answer) { found = std::move(answer); });
  ASSERT_TRUE(iterateUntil([&] { return found.has_value(); })) << "the lookup never answered";
  EXPECT_EQ(findingOf(*found), c.lookup);
  if (c.lookup == Finding::Key && findingOf(*found) == Finding::Key) {
    EXPECT_EQ(bytesOf(std::get<shell::CookieKey>(**found)), *c.item);
  }
  if (!*found) {
    EXPECT_EQ(found->error().kind, shell::KeyFailureKind::Failed);
  }

  const shell::CookieKey fresh = keyOf(0xC3);
  std::optional<shell::SecretStore::Added> added;
  store.add(fresh, [&](shell::SecretStore::Added answer) { added = std::move(answer); });
  ASSERT_TRUE(iterateUntil([&] { return added.has_value(); })) << "the add never answered";
  EXPECT_EQ(added->has_value(), c.added);
  if (!*added) {
    EXPECT_EQ(added->error().kind, shell::KeyFailureKind::Failed);
  }

  if (c.locked) {
    ASSERT_NO_FATAL_FAILURE(unlockKeyring());
  }
  const auto held = itemBytes();
  EXPECT_TRUE(held == (c.added ? bytesOf(fresh) : c.item))
      << "the keyring holds " << (held ? std::to_string(held->size()) + " bytes" : "no item");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringStoreAnswers,
    ::testing::Values(
        StoreCase{"EmptyKeyring", std::nullopt, false, Finding::NoItem, true},
        StoreCase{"KeyThere", bytesOf(keyOf(0x11)), false, Finding::Key, false},
        StoreCase{"KeyThereLockedPromptDismissed", bytesOf(keyOf(0x22)), true, Finding::Locked,
                  false},
        StoreCase{"NoKeyLockedPromptDismissed", std::nullopt, true, Finding::NoItem, false},
        StoreCase{"ItemThatIsNoKey", std::string("abc"), false, Finding::Failure, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::window_tests
