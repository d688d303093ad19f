#pragma once

#include <string>

namespace quorvane::window_tests {

// What a window manager sends when the worker clicks a window's close button
// (WM_DELETE_WINDOW); Xvfb runs none. False when the display could not be reached.
bool askToClose(const std::string& windowId);

}  // namespace quorvane::window_tests
