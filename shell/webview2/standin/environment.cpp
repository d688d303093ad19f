#include "shell/webview2/standin/environment.h"

#include <utility>

#include "shell/webview2/standin/event_args.h"
#include "shell/webview2/standin/runtime.h"
#include "shell/webview2/standin/view.h"

namespace quorvane::shell::webview2::standin {

namespace {

// --- The controller and the environment.

class Controller final : public ComObject<StubICoreWebView2Controller2, IID_ICoreWebView2Controller,
                                          IID_ICoreWebView2Controller2> {
 public:
  Controller(ComRef<View> view, HWND parent) : view_(std::move(view)), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (view_->closed_) return kViewClosed;
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (view_->closed_) return kViewClosed;
    view_->record_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = view_->record_.bounds.value_or(RECT{});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (view_->closed_) return kViewClosed;
    view_->record_.visible = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = view_->record_.visible.value_or(true) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    if (view_->closed_) return kViewClosed;
    // The runtime takes only fully opaque or fully clear colours.
    if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
    view_->record_.background = colour;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
    *colour = view_->record_.background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
    return S_OK;
  }

 private:
  ComRef<View> view_;
  HWND parent_;
};

class Environment final
    : public ComObject<StubICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  explicit Environment(Runtime& runtime) : runtime_(runtime) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    if (!IsWindow(parent)) return E_INVALIDARG;
    runtime_.later(
        [this, self = ComRef<Environment>::share(this), parent,
         done = ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done)] {
          auto view = make<View>(runtime_);
          runtime_.attach(view.get(), parent);
          auto controller = make<Controller>(std::move(view), parent);
          if (done) done->Invoke(S_OK, controller.get());
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    auto made = make<Response>(content, status, reason, headers);
    made->AddRef();
    *response = made.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = coTaskCopy(L"0.0.0.0 (stand-in)");
    return S_OK;
  }

 private:
  Runtime& runtime_;
};

}  // namespace

ComRef<ICoreWebView2Environment> makeEnvironment(Runtime& runtime) {
  return make<Environment>(runtime).as<ICoreWebView2Environment>(IID_ICoreWebView2Environment);
}

}  // namespace quorvane::shell::webview2::standin
