#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "shell/webview2/com_unknown.h"
#include "shell/webview2/webview2_api.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2::standin {

// A COM object of the stand-in runtime: `Stub` is one of the generated
// all-E_NOTIMPL classes (a chain of single inheritance, so every interface in
// `kIids` is the same pointer), the derived class overrides what the shell
// uses. Lives on the UI thread, as WebView2's objects do.
template <class Stub, const IID&... kIids>
class ComObject : public ComUnknown<ComObject<Stub, kIids...>, Stub, kIids...> {
 protected:
  ComObject() = default;
  // The derived object goes with the last reference: ComUnknown deletes through this type.
  virtual ~ComObject() = default;

 private:
  friend class ComUnknown<ComObject, Stub, kIids...>;
};

// Takes the one reference a freshly made object starts with.
template <class Object, class... Args>
ComRef<Object> make(Args&&... args) {
  ComRef<Object> ref;
  *ref.put() = new Object(std::forward<Args>(args)...);
  return ref;
}

// What the real runtime answers once its view has been closed.
inline const HRESULT kViewClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// WebView2's text, which may be missing, as UTF-8.
inline std::string textOf(LPCWSTR text) {
  return text ? windows::narrow(text) : std::string();
}

// A copy of `text` that the receiver frees with CoTaskMemFree, as WebView2's are.
inline LPWSTR coTaskCopy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

}  // namespace quorvane::shell::webview2::standin
