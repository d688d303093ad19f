#include "app/program.h"

#include <string>
#include <utility>

#include "app/build_flavour.h"
#include "app/command_line.h"
#include "app/window_options.h"
#include "backend/binding.h"

namespace quorvane::app {

int runProgram(std::span<const char* const> arguments, const ProgramOutput& output,
               const SystemWindow& forSystem) {
  // Before anything else: the version is answered without a display, a data
  // folder or the account book.
  if (readCommandLine(arguments) == Request::PrintVersion) {
    output.printLine(versionLine());
    return 0;
  }
  backend::AppOptions appOptions = app::appOptions();
  // Beside the page's own data, so that one folder holds what the program keeps.
  appOptions.historyFile = shell::dataDirectoryFor(shell::WindowOptions{}) + "/history.sqlite3";
  auto created = backend::App::create(std::move(appOptions));
  if (!created) {
    output.printError("Error: " + created.error().message);
    return 1;
  }
  backend::App& app = **created;
  const backend::Binding binding(app);
  shell::WindowOptions options = windowOptions(app, binding);
  adjustWindow(options);
  if (forSystem) forSystem(app, options);
  if (auto ran = shell::run(options); !ran) {
    output.printError("Error: " + ran.error().message);
  }
  // A window that could not open is reported, not a failed run; a second start
  // that brought the first window forward has done what it was asked.
  return 0;
}

}  // namespace quorvane::app
