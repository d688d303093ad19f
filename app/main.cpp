#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "app/program.h"
#include "platform/private_files.h"

int main(int argc, char** argv) {
  // Before any library writes, and inherited by the web view's processes.
  quorvane::keepNewFilesPrivate();
  const auto print = [](std::FILE* stream) {
    return [stream](std::string_view line) {
      std::fprintf(stream, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  };
  return quorvane::app::runProgram(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      {.printLine = print(stdout), .printError = print(stderr)});
}
