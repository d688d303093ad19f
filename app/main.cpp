#include <cstdio>
#include <utility>

#include "app/build_flavour.h"
#include "app/window_options.h"
#include "backend/app.h"
#include "backend/binding.h"
#include "shell/window_shell.h"

int main() {
  using namespace quorvane;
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
  // A window that could not open is reported, not a failed run.
  return 0;
}
