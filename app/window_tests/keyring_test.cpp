// The page's cookie key in the system's secret store, with the real program
// (test-build twin) in a real window on a session bus of its own that starts
// nothing on demand (session_bus.conf). First no secret service is on the bus:
// the page says so once and keeps the book under its own key. Then a real
// gnome-keyring-daemon joins: the book moves over to the secret store's key,
// and neither the cookie nor that key is anywhere in the data folder.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/application_id.h"
#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"
#include "tests/support/child_process.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::window_tests {
namespace {

using test_support::ChildProcess;

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kWorker = "李老师";
constexpr const char* kUserInfoPath = "/edushop/user/common/info";
// The page says each once, then keeps them behind the account row's indicator.
constexpr const char* kNoSecretStoreNotice =
    "未找到系统密钥环：账户 Cookie "
    "只做了混淆后保存在本机，能读取你用户文件的程序可以还原并登录你的账户。"
    "启用并解锁系统密钥环后重新打开本程序，Cookie 即改由它保护。";
constexpr const char* kKeyRefusedNotice =
    "系统密钥环里的密钥与已保存的账户不符（密钥环可能被重置过）：新的 Cookie 改为只做混淆后保存。"
    "已保存的账户若无法使用，请删除后重新添加。";

std::string wide(const std::string& ascii) {
  std::string text;
  for (char c : ascii) text += {c, '\0'};
  return text;
}

// The key as the program stored it, read back the way the program reads it.
std::string storedKey() {
  SecretSchema* schema = secret_schema_new("org.quorvane.Quorvane.CookieKey", SECRET_SCHEMA_NONE,
                                           "application", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  GError* error = nullptr;
  const std::string id(app::kAutomationApplicationId);
  SecretValue* value = secret_password_lookup_binary_sync(schema, nullptr, &error, "application",
                                                          id.c_str(), nullptr);
  secret_schema_unref(schema);
  g_clear_error(&error);
  if (value == nullptr) return {};
  gsize size = 0;
  const gchar* bytes = secret_value_get(value, &size);
  std::string key(bytes, size);
  secret_value_unref(value);
  return key;
}

// Puts another key in the program's item, as a program that replaced it would.
bool replaceStoredKey(const std::string& bytes) {
  SecretSchema* schema = secret_schema_new("org.quorvane.Quorvane.CookieKey", SECRET_SCHEMA_NONE,
                                           "application", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  const std::string id(app::kAutomationApplicationId);
  const gboolean stored =
      secret_password_store_binary_sync(schema, SECRET_COLLECTION_DEFAULT, "a key", value, nullptr,
                                        &error, "application", id.c_str(), nullptr);
  secret_value_unref(value);
  secret_schema_unref(schema);
  g_clear_error(&error);
  return stored != FALSE;
}

bool secretServiceOnBus() {
  return commandOutput(
             "gdbus call --session --dest org.freedesktop.DBus --object-path "
             "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
             "org.freedesktop.secrets 2>/dev/null")
      .starts_with("(true,)");
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(secretServiceOnBus()) << "run this on a bus of its own (session_bus.conf)";
    auto started = fake::FakePlatform::start({});
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    char pattern[] = "/tmp/quorvane-keyring-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* directory : {"data", "cache", "config", "keyrings"})
      fs::create_directories(home_ / directory);
    std::mt19937_64 random(std::random_device{}());
    // No white space, so it can be typed key by key; the marker is for scripts/scan-secrets.
    secret_ = "SECRET-COOKIE-" + randomHex(random, 120);
    cookie_ = "BDUSS=" + secret_;
    platform_->addUser(cookie_, {.userName = kWorker});
  }

  void TearDown() override {
    driver_.reset();
    // libsecret keeps its connection and session to the service for the process;
    // the next test's daemon is another service.
    secret_service_disconnect();
    keyring_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // A real gnome-keyring-daemon with an unlocked login keyring of its own,
  // kept outside the program's data folder.
  void startKeyring() {
    // The login keyring's password comes on standard input; exec, so that ending
    // the child ends the daemon itself.
    const fs::path password = home_ / "keyring-password";
    std::ofstream(password) << "test-keyring-password";
    keyring_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec gnome-keyring-daemon --foreground --unlock "
                                 "--components=secrets < \"$0\"",
                                 password.string()},
        test_support::ChildOptions{
            .environment = {{"XDG_DATA_HOME", (home_ / "keyrings").string()}},
            .captureOutput = false});
    ASSERT_TRUE(keyring_->started());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!secretServiceOnBus()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no secret service came up";
      std::this_thread::sleep_for(100ms);
    }
  }

  void openWindow() {
    driver_.reset();
    auto driver = openProgram(home_, platform_->baseUrl());
    ASSERT_TRUE(driver) << driver.error().message;
    driver_ = std::move(*driver);
  }

  void closeWindow() {
    auto closed = driver_->closeSession();
    ASSERT_TRUE(closed) << closed.error().message;
    driver_.reset();
    ASSERT_TRUE(waitUntilNoInstance());
  }

  json waitFor(const std::string& script, const json& arguments = json::array()) {
    auto value = waitInPage(*driver_, script, arguments);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : json();
  }

  std::vector<std::string> notices() {
    auto shown = driver_->execute(
        "return [...document.querySelectorAll('.toast .alert')].map((n) => n.textContent.trim());");
    EXPECT_TRUE(shown) << shown.error().message;
    return shown ? shown->get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  void addAccount() {
    auto add = driver_->findElement("button[title='添加新账户']");
    ASSERT_TRUE(add) << add.error().message;
    ASSERT_TRUE(driver_->click(*add));
    auto box = driver_->findElement("#cookie-input");
    ASSERT_TRUE(box) << box.error().message;
    // A failure names the field, never the cookie.
    ASSERT_TRUE(driver_->sendKeys(*box, cookie_)) << "typing into the cookie box failed";
    waitFor(R"js(
      const badge = document.querySelector('.badge-success');
      return !!badge && badge.textContent.includes('验证成功');
    )js");
    auto confirm = driver_->findElement("[role=dialog] .modal-action .btn-primary");
    ASSERT_TRUE(confirm) << confirm.error().message;
    ASSERT_TRUE(driver_->click(*confirm));
    waitFor(R"js(
      return !document.querySelector('[role=dialog]') &&
        [...document.querySelectorAll('.toast .alert')].some((n) => n.textContent.includes('账户添加成功'));
    )js");
  }

  // The book opened: the account is selected and its stored cookie asked for its profile.
  void expectTheBookOpens() {
    platform_->clearRequests();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto user = waitFor(R"js(
      const line = document.querySelector('[data-testid=current-user]')?.textContent.trim();
      return line && line.includes(arguments[0]) ? line : null;
    )js",
                        {kWorker});
    EXPECT_EQ(user, std::string("👤 ") + kWorker);
    std::optional<std::string> asked;
    for (const auto& request : platform_->requests()) {
      if (request.path == kUserInfoPath) asked = request.header("Cookie");
    }
    EXPECT_TRUE(asked == cookie_) << "the stored cookie did not come back as it was added";
  }

  // Which of the texts lie anywhere in the data folder, as UTF-8 or UTF-16.
  std::vector<bool> inDataFolder(const std::vector<std::string>& texts) {
    std::vector<std::string> needles;
    for (const auto& text : texts) {
      needles.push_back(text);
      needles.push_back(wide(text));
    }
    const std::vector<bool> both = foundUnder(home_ / "data", needles);
    std::vector<bool> found;
    for (std::size_t i = 0; i < texts.size(); ++i) found.push_back(both[2 * i] || both[2 * i + 1]);
    return found;
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  fs::path home_;
  std::unique_ptr<ChildProcess> keyring_;
  std::unique_ptr<WebDriver> driver_;
  std::string cookie_;
  std::string secret_;
};

TEST_F(Keyring, WithoutASecretServiceTheBookWorksAndMovesToTheKeyringOnceThereIs) {
  // No secret service: one notice, and the book works under the page's own key.
  ASSERT_NO_FATAL_FAILURE(openWindow());
  waitFor(
      "return [...document.querySelectorAll('.toast .alert')].some((n) => "
      "n.textContent.includes(arguments[0]));",
      {kNoSecretStoreNotice});
  EXPECT_EQ(std::ranges::count(notices(), std::string(kNoSecretStoreNotice)), 1);
  // Every notice shown from here on; sealing the new account's cookie must not repeat it.
  auto watching = driver_->execute(R"js(
    window.__noticesAdded = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType !== Node.ELEMENT_NODE) continue;
          const alerts = node.matches('.alert') ? [node] : [...node.querySelectorAll('.alert')];
          for (const alert of alerts) window.__noticesAdded.push(alert.textContent.trim());
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
    return true;
  )js");
  ASSERT_TRUE(watching) << watching.error().message;
  ASSERT_NO_FATAL_FAILURE(addAccount());
  auto added = driver_->execute("return window.__noticesAdded;");
  ASSERT_TRUE(added) << added.error().message;
  const auto addedNotices = added->get<std::vector<std::string>>();
  EXPECT_EQ(std::ranges::count(addedNotices, std::string("账户添加成功")), 1)
      << "the notices were not watched";
  EXPECT_EQ(std::ranges::count(addedNotices, std::string(kNoSecretStoreNotice)), 0)
      << "the notice came again";
  ASSERT_NO_FATAL_FAILURE(closeWindow());
  EXPECT_EQ(inDataFolder({secret_, "qv-enc1:"}), (std::vector<bool>{false, true}))
      << "[cookie in the clear, cookie sealed under the page's own key]";
  // The second start without a secret service: no notice, the indicator instead.
  ASSERT_NO_FATAL_FAILURE(expectTheBookOpens());
  EXPECT_EQ(std::ranges::count(notices(), std::string(kNoSecretStoreNotice)), 0)
      << "the notice came again at the next start";
  const json marked = waitFor(R"js(
    return [...document.querySelectorAll('button')].some((b) =>
      b.textContent.includes('Cookie 未受密钥环保护')) || null;
  )js");
  EXPECT_EQ(marked, json(true)) << "no indicator in the account row";
  ASSERT_NO_FATAL_FAILURE(closeWindow());

  // A real secret service: the book moves over to its key on the first start.
  ASSERT_NO_FATAL_FAILURE(startKeyring());
  ASSERT_NO_FATAL_FAILURE(expectTheBookOpens());
  EXPECT_EQ(std::ranges::count(notices(), std::string(kNoSecretStoreNotice)), 0);
  waitFor(R"js(
    const book = localStorage.getItem('savedAccounts') ?? '';
    return book.includes('qv-enc2:') && !book.includes('qv-enc1:');
  )js");
  ASSERT_NO_FATAL_FAILURE(closeWindow());

  const std::string key = storedKey();
  ASSERT_EQ(key.size(), 32u) << "the secret store holds no key of the program";
  auto digits = std::unique_ptr<gchar, decltype(&g_free)>(
      g_base64_encode(reinterpret_cast<const guchar*>(key.data()), key.size()), g_free);
  EXPECT_EQ(inDataFolder({secret_, key, digits.get()}), (std::vector<bool>{false, false, false}))
      << "[cookie in the clear, the key's bytes, the key in base64]";

  // And after a restart the book opens with the key from the secret store.
  ASSERT_NO_FATAL_FAILURE(expectTheBookOpens());
  ASSERT_NO_FATAL_FAILURE(closeWindow());
  EXPECT_TRUE(storedKey() == key) << "a restart made another key";
}

// The secret store holds another key than the one the book was sealed with (one
// that replaced it): the page refuses it rather than seal new cookies beside the
// old ones under it, and leaves the sealed cookies as they are.
TEST_F(Keyring, AKeyThatOpensNoneOfTheBookIsRefusedAndTheBookKept) {
  ASSERT_NO_FATAL_FAILURE(startKeyring());
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_NO_FATAL_FAILURE(addAccount());
  ASSERT_NO_FATAL_FAILURE(closeWindow());
  const std::string key = storedKey();
  ASSERT_EQ(key.size(), 32u) << "the secret store holds no key of the program";

  std::string other = key;
  for (char& byte : other) byte = static_cast<char>(byte ^ 0x5A);
  ASSERT_TRUE(replaceStoredKey(other));
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const json book = waitFor(R"js(
    const shown = [...document.querySelectorAll('.toast .alert')].some((n) =>
      n.textContent.includes(arguments[0]));
    return shown ? localStorage.getItem('savedAccounts') : null;
  )js",
                            {kKeyRefusedNotice});
  ASSERT_TRUE(book.is_string()) << "the refusal was not shown";
  EXPECT_EQ(std::ranges::count(notices(), std::string(kNoSecretStoreNotice)), 0);
  const json records = json::parse(book.get<std::string>());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]["cookie"].get<std::string>().starts_with("qv-enc2:"))
      << "the sealed cookie was not kept as it was";
  ASSERT_NO_FATAL_FAILURE(closeWindow());
  EXPECT_TRUE(storedKey() == other) << "the key in the secret store changed";
}

}  // namespace
}  // namespace quorvane::window_tests
