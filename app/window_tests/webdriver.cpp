#include "app/window_tests/webdriver.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "app/window_tests/window_support.h"

namespace quorvane::window_tests {

namespace {

using namespace std::chrono_literals;

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads which one it took.
// When either call fails the result stays 0, which start reports as an error.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // Gives the number up again, so that the driver process can bind it itself.
  close(fd);
  return port;
}

// curl may call this several times for one reply, so it appends to the string set as
// CURLOPT_WRITEDATA. Returning anything but the full byte count would make curl abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

WebDriver::WebDriver(int port, std::unique_ptr<ChildProcess> process)
    : port_(port), process_(std::move(process)) {}

// The body runs before the members are destroyed, so process_ is still there to take the DELETE. A
// failure is dropped here; a caller who wants to see it calls closeSession first.
WebDriver::~WebDriver() {
  if (!session_.empty()) (void)closeSession();
}

Result<std::unique_ptr<WebDriver>> WebDriver::start(
    const std::map<std::string, std::string>& environment) {
  const int port = freeLoopbackPort();
  if (port == 0) return fail("no free loopback port for WebKitWebDriver");
  auto process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1",
                               "--port=" + std::to_string(port)},
      test_support::ChildOptions{.environment = environment, .captureOutput = false});
  if (!process->started()) return fail("WebKitWebDriver did not start (webkit2gtk-driver)");
  std::unique_ptr<WebDriver> driver(new WebDriver(port, std::move(process)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (driver->get("/status")) return driver;
    std::this_thread::sleep_for(100ms);
  }
  return fail("WebKitWebDriver did not answer on port " + std::to_string(port));
}

// Makes one blocking request on a curl handle of its own and frees it on each way out. A request
// may take 60 seconds at most, which also bounds a script run through executeAsync.
Result<nlohmann::json> WebDriver::send(const std::string& method, const std::string& path,
                                       const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) return fail("curl_easy_init failed");
  std::string reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  CURLcode set = CURLE_OK;
  // The list is evaluated in full, left to right, before the loop looks at it; the loop keeps the
  // first error and ignores later ones. A GET skips CURLOPT_POSTFIELDS, which would give it a
  // request body.
  for (CURLcode step : {
           curl_easy_setopt(curl, CURLOPT_URL, url.c_str()),
           curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str()),
           curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers),
           curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect),
           curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply),
           curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L),
           method == "GET" ? CURLE_OK : curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str()),
       }) {
    if (set == CURLE_OK) set = step;
  }
  if (set != CURLE_OK) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return fail(method + " " + path + ": " + curl_easy_strerror(set));
  }
  // curl keeps only a pointer to the POSTFIELDS text, so body has to stay alive until this
  // returns, as do reply and headers.
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return fail(method + " " + path + ": " + curl_easy_strerror(code));
  // The false turns exceptions off: text that is not JSON comes back as a discarded value, tested
  // next.
  auto json = nlohmann::json::parse(reply, nullptr, false);
  if (json.is_discarded()) return fail(method + " " + path + ": not JSON: " + reply);
  // Tested after parsing, so that the driver's own JSON account of the error ends up in the
  // message.
  if (status != 200) return fail(method + " " + path + ": " + json.dump());
  // WebDriver wraps its answers in "value"; a reply object without one gives null.
  return json.value("value", nlohmann::json());
}

// "/status" belongs to no session and so works before openSession. Other commands get the session
// in front: "/title" in session abc becomes /session/abc/title.
Result<nlohmann::json> WebDriver::get(const std::string& command) {
  const std::string path = command == "/status" ? command : "/session/" + session_ + command;
  return send("GET", path, "");
}

Result<nlohmann::json> WebDriver::post(const std::string& command, const nlohmann::json& body) {
  return send("POST", "/session/" + session_ + command, body.dump());
}

Result<void> WebDriver::openSession(const std::string& binary) {
  // The program is one instance per session bus: started while the last
  // session's program is still going, it would only raise that one's window.
  if (auto gone = waitUntilNoInstance(); !gone) return gone;
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", binary}, {"args", nlohmann::json::array()}}}}}}}};
  // Uses send directly because post would put the session id, not known yet, into the path.
  auto created = send("POST", "/session", capabilities.dump());
  if (!created) return std::unexpected(created.error());
  session_ = created->value("sessionId", "");
  if (session_.empty()) return fail("no session id in " + created->dump());
  return {};
}

Result<void> WebDriver::closeSession() {
  auto closed = send("DELETE", "/session/" + session_, "");
  // Cleared even when the DELETE failed, so the destructor does not send a second one.
  session_.clear();
  if (!closed) return std::unexpected(closed.error());
  return {};
}

Result<nlohmann::json> WebDriver::executeAsync(const std::string& script,
                                               nlohmann::json arguments) {
  // The default argument {} is a null JSON value, while the protocol wants args to be an array.
  if (arguments.is_null()) arguments = nlohmann::json::array();
  return post("/execute/async", {{"script", script}, {"args", arguments}});
}

Result<nlohmann::json> WebDriver::execute(const std::string& script, nlohmann::json arguments) {
  if (arguments.is_null()) arguments = nlohmann::json::array();
  return post("/execute/sync", {{"script", script}, {"args", arguments}});
}

Result<std::vector<unsigned char>> WebDriver::screenshot() {
  auto encoded = get("/screenshot");
  if (!encoded) return std::unexpected(encoded.error());
  if (!encoded->is_string()) return fail("screenshot is not text");
  const std::string text = encoded->get<std::string>();
  // Four base64 characters hold three bytes. For QUJDRA== the text has 8 characters, the buffer
  // gets 8 / 4 * 3 + 3 = 9 bytes, the decoder counts 6, and the two '=' bring that down to the 4
  // real bytes.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) return fail("screenshot is not base64");
  // EVP_DecodeBlock counts the padding's bytes as data.
  std::size_t size = static_cast<std::size_t>(length);
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
  bytes.resize(size);
  return bytes;
}

Result<std::string> WebDriver::find(const std::string& strategy, const std::string& selector) {
  auto found = post("/element", {{"using", strategy}, {"value", selector}});
  if (!found) return std::unexpected(found.error());
  // The W3C name of an element reference.
  const std::string id = found->value("element-6066-11e4-a52e-4f735466cecf", "");
  if (id.empty()) return fail("no element reference in " + found->dump());
  return id;
}

Result<std::string> WebDriver::findElement(const std::string& css) {
  return find("css selector", css);
}

Result<std::string> WebDriver::findElementByXPath(const std::string& xpath) {
  return find("xpath", xpath);
}

Result<void> WebDriver::click(const std::string& element) {
  // The protocol wants a JSON object as the body of a POST even when there is nothing to say,
  // hence {}.
  auto clicked = post("/element/" + element + "/click", nlohmann::json::object());
  if (!clicked) return std::unexpected(clicked.error());
  return {};
}

Result<void> WebDriver::sendKeys(const std::string& element, const std::string& text) {
  auto typed = post("/element/" + element + "/value", {{"text", text}});
  if (!typed) return std::unexpected(typed.error());
  return {};
}

Result<nlohmann::json> WebDriver::property(const std::string& element, const std::string& name) {
  return get("/element/" + element + "/property/" + name);
}

// The result has two layers: testing it tells whether the driver answered, and its value tells
// whether the element is enabled.
Result<bool> WebDriver::enabled(const std::string& element) {
  auto answer = get("/element/" + element + "/enabled");
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_boolean()) return fail("enabled is not a boolean: " + answer->dump());
  return answer->get<bool>();
}

}  // namespace quorvane::window_tests
