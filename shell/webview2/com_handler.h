#pragma once

#include <functional>
#include <utility>

#include "shell/webview2/com_unknown.h"

namespace quorvane::shell::webview2 {

// A WebView2 completion or event handler made of a function: a COM object of
// one interface (plus IUnknown) whose Invoke calls it. WebView2 holds its own
// references; the object goes with the last one.
template <class Interface, const IID& kIid, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, const IID& kIid, class... Args>
class Handler<Interface, kIid, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComUnknown<Handler<Interface, kIid, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)>,
                        Interface, kIid> {
 public:
  using Function = std::move_only_function<HRESULT(Args...)>;

  // Answers with a reference the caller owns.
  static ComRef<Interface> make(Function function) {
    ComRef<Interface> ref;
    *ref.put() = new Handler(std::move(function));
    return ref;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}

  Function function_;
};

}  // namespace quorvane::shell::webview2
