/*
 * Finds the program's folder, loads the WebView2 loader DLL and calls two of its exports.
 * Loader::open hands out an object only when both exports were found, so the other methods call
 * them without a check. The object owns the module, and a moved-from one must not be used again.
 */
#include "shell/webview2/loader.h"

#include <utility>
#include <vector>

#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

constexpr const wchar_t* kLoaderFile = L"WebView2Loader.dll";

// Nothing checks Function against the export, so the aliases in Loader must keep the DLL's
// signatures.
template <class Function>
Function symbol(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::filesystem::path programFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A full buffer means the path was cut: 260 characters grow to 520, and the call is made
    // again.
    if (length < path.size())
      return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
    path.resize(path.size() * 2);
  }
}

Result<Loader> Loader::open(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kLoaderFile;
  // LOAD_WITH_ALTERED_SEARCH_PATH: the loader's own dependencies are looked
  // for beside it, not in the current folder.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return fail("cannot load " + windows::narrow(file.wstring()) +
                " (it ships beside the program)");
  }
  auto create = symbol<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  auto version = symbol<AvailableVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (create == nullptr || version == nullptr) {
    FreeLibrary(module);
    return fail(windows::narrow(file.wstring()) + " is not a WebView2 loader");
  }
  return Loader(module, create, version);
}

// The source is left with null, so its destructor does not free the module this one now owns.
Loader::Loader(Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_(std::exchange(other.create_, nullptr)),
      version_(std::exchange(other.version_, nullptr)) {}

Loader::~Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

bool Loader::runtimeInstalled() const {
  CoTaskText version;
  // Null asks for the installed runtime and not for one in a given folder.
  return SUCCEEDED(version_(nullptr, &version.text)) && version.text != nullptr;
}

HRESULT Loader::createEnvironment(
    const std::wstring& userDataFolder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, userDataFolder.c_str(), nullptr, done);
}

}  // namespace quorvane::shell::webview2
