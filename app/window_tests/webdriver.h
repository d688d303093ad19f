#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/child_process.h"

namespace quorvane::window_tests {

using test_support::ChildProcess;

// A WebKitWebDriver of our own, on a free loopback port, driving one program.
// The program inherits the driver's environment, which is how a test hands
// it the platform address and the data directories.
class WebDriver {
 public:
  static Result<std::unique_ptr<WebDriver>> start(
      const std::map<std::string, std::string>& environment);

  // Starts the program at `binary` and attaches to its window.
  Result<void> openSession(const std::string& binary);
  // Ends the session, which closes the program's window.
  Result<void> closeSession();

  Result<nlohmann::json> get(const std::string& command);
  Result<nlohmann::json> post(const std::string& command, const nlohmann::json& body);

  // Runs `script` as the body of an async function in the page; `arguments`
  // are its `arguments`, the last being the callback that ends it.
  Result<nlohmann::json> executeAsync(const std::string& script, nlohmann::json arguments = {});
  Result<nlohmann::json> execute(const std::string& script, nlohmann::json arguments = {});
  // The page as the web view draws it, PNG.
  Result<std::vector<unsigned char>> screenshot();

  // Elements, as a worker meets them: found by CSS selector or XPath, pressed
  // and typed into through WebDriver's input, not by setting values in script.
  // An element is named by WebDriver's reference to it.
  Result<std::string> findElement(const std::string& css);
  Result<std::string> findElementByXPath(const std::string& xpath);
  Result<void> click(const std::string& element);
  // WebDriver's key codes may be part of `text` (kEnter, kBackspace).
  Result<void> sendKeys(const std::string& element, const std::string& text);
  Result<nlohmann::json> property(const std::string& element, const std::string& name);
  Result<bool> enabled(const std::string& element);

  static constexpr const char* kEnter = "\uE007";
  static constexpr const char* kBackspace = "\uE003";

  ~WebDriver();

 private:
  WebDriver(int port, std::unique_ptr<ChildProcess> process);
  Result<std::string> find(const std::string& strategy, const std::string& selector);
  Result<nlohmann::json> send(const std::string& method, const std::string& path,
                              const std::string& body);

  int port_;
  std::unique_ptr<ChildProcess> process_;
  std::string session_;
};

}  // namespace quorvane::window_tests
