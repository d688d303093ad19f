// quorvane-page-contract: writes or checks the page's generated wire files, or lists the bound
// operations.
//   quorvane-page-contract --write <frontend/src/lib>
//   quorvane-page-contract --check <frontend/src/lib>   fails when a committed file differs
//   quorvane-page-contract --operations                  one operation name a line
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "backend/binding.h"
#include "tools/page_contract/page_contract.h"

namespace {

using quorvane::page_contract::GeneratedFile;

int usage() {
  fmt::print(stderr, "usage: quorvane-page-contract --write DIR | --check DIR | --operations\n");
  return 2;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int write(const std::string& folder) {
  for (const GeneratedFile& file :
       quorvane::page_contract::generate(quorvane::backend::Binding::contract())) {
    const std::string path = folder + "/" + file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.text;
    if (!out.flush()) {
      fmt::print(stderr, "cannot write {}\n", path);
      return 1;
    }
  }
  return 0;
}

int check(const std::string& folder) {
  int differing = 0;
  for (const GeneratedFile& file :
       quorvane::page_contract::generate(quorvane::backend::Binding::contract())) {
    const std::string path = folder + "/" + file.name;
    if (readFile(path) != file.text) {
      fmt::print(stderr,
                 "{} differs from what the wire descriptions generate: run "
                 "scripts/generate-page-contract (or build the target page_contract_files) and "
                 "commit the result\n",
                 path);
      ++differing;
    }
  }
  return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--operations" && argc == 2) {
    for (const auto& name : quorvane::backend::Binding::operationNames()) fmt::print("{}\n", name);
    return 0;
  }
  if (argc != 3) return usage();
  if (mode == "--write") return write(argv[2]);
  if (mode == "--check") return check(argv[2]);
  return usage();
}
