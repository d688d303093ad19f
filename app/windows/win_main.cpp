// quorvane.exe's entry: a GUI-subsystem program, so no console window opens
// with it. Its command line arrives as UTF-16 and goes on as UTF-8, like
// everything else in the program.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "app/program.h"
#include "app/runtime_download.h"
#include "app/windows/console_output.h"
#include "shell/windows/wide_text.h"

namespace {

using quorvane::app::windows::Stream;
using quorvane::app::windows::writeLine;

std::vector<std::string> commandLine() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    arguments.push_back(quorvane::shell::windows::narrow(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

// Where the WebView2 runtime comes from when the machine lacks it: the build's
// address of Microsoft's evergreen bootstrapper (QUORVANE_WEBVIEW2_BOOTSTRAPPER_URL),
// fetched on App's I/O loop within the installer's request limit.
void obtainRuntimeThroughApp(quorvane::backend::App& app, quorvane::shell::WindowOptions& options) {
  options.runtimeSource = {
      .address = QUORVANE_WEBVIEW2_BOOTSTRAPPER_URL,
      .download =
          [&app](const std::string& address) {
            return quorvane::app::downloadWithin(app.loop(), address);
          },
  };
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::string> arguments = commandLine();
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return quorvane::app::runProgram(
      pointers,
      {.printLine = [](std::string_view line) { writeLine(Stream::Output, line); },
       .printError = [](std::string_view line) { writeLine(Stream::Error, line); }},
      obtainRuntimeThroughApp);
}
