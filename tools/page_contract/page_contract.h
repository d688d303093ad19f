// The page's side of the contract, written from the bound operations and the wire records'
// descriptions: frontend/src/lib/types.ts and frontend/src/lib/wireShapes.ts.
#pragma once

#include <string>
#include <vector>

#include "backend/binding.h"

namespace quorvane::page_contract {

struct GeneratedFile {
  std::string name;  // within frontend/src/lib
  std::string text;
};

// Both files, from these operations (Binding::contract() for the real ones).
std::vector<GeneratedFile> generate(const std::vector<backend::OperationContract>& operations);

}  // namespace quorvane::page_contract
