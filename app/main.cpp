#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "app/build_flavour.h"
#include "app/command_line.h"
#include "app/window_options.h"
#include "backend/app.h"
#include "backend/binding.h"
#include "shell/window_shell.h"

int main(int argc, char** argv) {
  using namespace quorvane;
  // Before anything else: the version is answered without a display, a data
  // folder or the account book.
  if (app::readCommandLine(std::span<const char* const>(argv, static_cast<std::size_t>(argc))) ==
      app::Request::PrintVersion) {
    const std::string line(app::versionLine());
    std::printf("%s\n", line.c_str());
    return 0;
  }
  backend::AppOptions appOptions = app::appOptions();
  // Beside the page's own data, so that one folder holds what the program keeps.
  appOptions.historyFile = shell::dataDirectoryFor(shell::WindowOptions{}) + "/history.sqlite3";
  backend::App app(std::move(appOptions));
  const backend::Binding binding(app);
  shell::WindowOptions options = app::windowOptions(app, binding);
  app::adjustWindow(options);
  if (auto ran = shell::run(options); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
  }
  // A window that could not open is reported, not a failed run; a second start
  // that brought the first window forward has done what it was asked.
  return 0;
}
