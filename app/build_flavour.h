#pragma once

#include "backend/app.h"
#include "shell/window_shell.h"

// What differs between the program and its test-build twin; each flavour has
// its own source file and exactly one is linked.
namespace quorvane::app {

// How App reaches the platform.
backend::AppOptions appOptions();

// Adjusts the window for the flavour (the twin lets WebDriver drive it).
void adjustWindow(shell::WindowOptions& options);

}  // namespace quorvane::app
