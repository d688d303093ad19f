#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "shell/webview2/webview2_api.h"

namespace quorvane::shell::webview2 {

// A WebView2 completion or event handler made of a function: a COM object of
// one interface (plus IUnknown) whose Invoke calls it. WebView2 holds its own
// references; the object goes with the last one.
template <class Interface, const IID& kIid, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, const IID& kIid, class... Args>
class Handler<Interface, kIid, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  using Function = std::move_only_function<HRESULT(Args...)>;

  // Answers with a reference the caller owns.
  static ComRef<Interface> make(Function function) {
    ComRef<Interface> ref;
    *ref.put() = new Handler(std::move(function));
    return ref;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}

  Function function_;
  std::atomic<ULONG> references_{1};
};

}  // namespace quorvane::shell::webview2
