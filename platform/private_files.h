// Where the program keeps what it stores (the page's data, the claim history),
// no other local user may read it: the account book and, without a secret
// service, the key that opens it lie in the same folder.
#pragma once

#include <string>

#include "common/error.h"

namespace quorvane {

// Files and folders made by this process and by the processes it starts (the
// web view's) from here on are its user's alone. Called first thing in main,
// before any library writes.
void keepNewFilesPrivate();

// Makes `folder` reachable by its owner only: missing folders on the way are
// made so, and an existing `folder` is tightened. Existing folders above it are
// left as they are (the user's own data folder, say).
Result<void> makePrivateFolder(const std::string& folder);

// Creates `file` readable and writable by its owner only when it is missing,
// and takes group and other access off it when it is there. For a file a
// library then opens and writes (SQLite gives its -wal and -shm the mode of the
// main file).
Result<void> makePrivateFile(const std::string& file);

}  // namespace quorvane
