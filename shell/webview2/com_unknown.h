#pragma once

#include <atomic>

#include "shell/webview2/webview2_api.h"

namespace quorvane::shell::webview2 {

// IUnknown for a COM object of ours that WebView2 holds: it answers for IUnknown and each of
// `kIids` with its one `Interface` pointer (the interfaces must be one chain of single
// inheritance), starts with the one reference its maker takes, and deletes `Derived` with the
// last. WebView2 calls AddRef and Release from the UI thread, but a count that is atomic costs
// nothing there and keeps a stray reference from another thread honest.
template <class Derived, class Interface, const IID&... kIids>
class ComUnknown : public Interface {
 public:
  ComUnknown(const ComUnknown&) = delete;
  ComUnknown& operator=(const ComUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, kIids) || ...)) {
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
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComUnknown() = default;
  ~ComUnknown() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace quorvane::shell::webview2
