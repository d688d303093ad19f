#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"
#include "shell/webview2/webview2_api.h"

namespace quorvane::shell::webview2 {

// Microsoft's WebView2Loader.dll, shipped beside the program and loaded from
// there by its full path (never through the DLL search order). It finds the
// installed runtime the way every WebView2 program does: channels, policies
// and the WEBVIEW2_* variables included. See docs/windows.md for why not a
// loader of our own.
class Loader {
 public:
  // Loads the DLL from `folder`. A failure names the file.
  static Result<Loader> open(const std::filesystem::path& folder);

  Loader(Loader&& other) noexcept;
  Loader& operator=(Loader&&) = delete;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  ~Loader();

  // Whether a runtime is installed that the loader can start.
  bool runtimeInstalled() const;

  // Starts the runtime with its data (local storage among it) in
  // `userDataFolder`; `done` runs later, on this thread's message loop.
  HRESULT createEnvironment(const std::wstring& userDataFolder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using CreateEnvironment =
      HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

  Loader(HMODULE module, CreateEnvironment create, AvailableVersion version)
      : module_(module), create_(create), version_(version) {}

  HMODULE module_ = nullptr;
  CreateEnvironment create_ = nullptr;
  AvailableVersion version_ = nullptr;
};

// The folder the running program's file is in.
std::filesystem::path programFolder();

}  // namespace quorvane::shell::webview2
