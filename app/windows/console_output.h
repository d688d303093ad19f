#pragma once

#include <string_view>

namespace quorvane::app::windows {

// Where a GUI-subsystem program's lines can go. Such a program starts without
// a console; its standard handles are whatever its starter passed down: a
// file or a pipe when started with redirection (and under Wine, the Linux
// process's own descriptors), nothing when started from a console window. In
// that last case the line goes to the console of the starting process, if any.
enum class Stream { Output, Error };

// Writes `line` and a line end; UTF-8 to a file or pipe, as text to a console.
// Silent when there is nowhere to write.
void writeLine(Stream stream, std::string_view line);

}  // namespace quorvane::app::windows
