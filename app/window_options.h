#pragma once

#include "backend/app.h"
#include "backend/binding.h"
#include "shell/window_shell.h"

namespace quorvane::app {

// The program's one window: its look, the page built into the program, and
// `app` as the only bound object, under the name "App". Both must outlive
// the shell's run.
shell::WindowOptions windowOptions(backend::App& app, const backend::Binding& binding);

// The bound object alone, for shells and tests that bring their own window.
shell::BoundObject boundApp(const backend::Binding& binding);

}  // namespace quorvane::app
