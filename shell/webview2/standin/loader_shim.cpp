// A WebView2Loader.dll for the stand-in runtime's test program: the same two
// entry points the shell takes from Microsoft's loader, answered by the test
// program that loaded it (its exports quorvaneStandin*). The stand-in itself
// lives in that program, so the scripts that drive it and the objects it hands
// the shell share one C++ runtime; this DLL only forwards.
#include <windows.h>

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace {

using CreateEnvironment =
    HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using InstalledVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

template <class Function>
Function fromProgram(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  auto create = fromProgram<CreateEnvironment>("quorvaneStandinCreateEnvironment");
  if (create == nullptr) return E_NOTIMPL;
  return create(browserFolder, userDataFolder, options, done);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserFolder, LPWSTR* version) {
  auto installed = fromProgram<InstalledVersion>("quorvaneStandinInstalledVersion");
  if (installed == nullptr) return E_NOTIMPL;
  return installed(browserFolder, version);
}
