#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "backend/app.h"
#include "shell/window_shell.h"

namespace quorvane::app {

// Where the program's lines go: standard output and standard error on Linux;
// on Windows, whatever the GUI program could reach of them (app/windows/).
struct ProgramOutput {
  std::function<void(std::string_view line)> printLine;
  std::function<void(std::string_view line)> printError;
};

// What a system adds to the window once App exists (Windows: where the
// WebView2 runtime comes from when it is missing).
using SystemWindow = std::function<void(backend::App&, shell::WindowOptions&)>;

// The whole program after its entry: answers --version, else opens the window
// until it closes. A window that could not open is reported as one
// "Error: <text>" line. Returns the process's exit status.
int runProgram(std::span<const char* const> arguments, const ProgramOutput& output,
               const SystemWindow& forSystem = {});

}  // namespace quorvane::app
