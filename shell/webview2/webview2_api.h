#pragma once

// Microsoft's WebView2 SDK header, as mingw-w64 can read it. The SDK comes
// from scripts/fetch-webview2-sdk; the build puts a forwarding EventToken.h
// on the include path, because mingw-w64 spells that header in lower case.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include "WebView2.h"
// clang-format on

#include <utility>

namespace quorvane::shell::webview2 {

// Holds one COM reference; releases it when it goes.
template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }

  // Takes a reference of its own on `pointer`.
  static ComRef share(Interface* pointer) {
    ComRef ref;
    ref.pointer_ = pointer;
    if (pointer) pointer->AddRef();
    return ref;
  }

  void reset() {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }
  // For functions that hand out a reference through an out parameter.
  Interface** put() {
    reset();
    return &pointer_;
  }
  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // The same object under another of its interfaces, or nothing.
  template <class Other>
  ComRef<Other> as(const IID& iid) const {
    ComRef<Other> other;
    if (pointer_) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  Interface* pointer_ = nullptr;
};

// Frees a string WebView2 handed out (CoTaskMemAlloc'd).
struct CoTaskText {
  LPWSTR text = nullptr;
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text); }
};

}  // namespace quorvane::shell::webview2
