#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/webview2/standin/com_object.h"
#include "shell/webview2/standin/records.h"
#include "shell/windows/wide_text.h"
#include "webview2_stubs.h"

// The stand-in runtime's requests and responses, and what its events carry:
// each made for one raising, read back by the view once the shell's handlers
// have returned.
namespace quorvane::shell::webview2::standin {

inline std::string readAll(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// --- The shell's answer to a request.

class Response final
    : public ComObject<StubICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : served_{status, textOf(reason), textOf(headers), readAll(content)} {}
  const Served& served() const { return served_; }

  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = served_.status;
    return S_OK;
  }

 private:
  Served served_;
};

// --- What the page's events carry.

class Request final
    : public ComObject<StubICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskCopy(windows::widen(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = coTaskCopy(L"GET");
    return S_OK;
  }

 private:
  std::string uri_;
};

class ResourceRequestedArgs final
    : public ComObject<StubICoreWebView2WebResourceRequestedEventArgs,
                       IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(std::string uri) : request_(make<Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComRef<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response_) response_->AddRef();
    *response = response_.get();
    return S_OK;
  }
  // Only the stand-in's own responses can be read back.
  std::optional<Served> served() const {
    if (!response_) return std::nullopt;
    return static_cast<Response*>(response_.get())->served();
  }

 private:
  ComRef<Request> request_;
  ComRef<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs final : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs,
                                           IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json, std::optional<std::string> text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = coTaskCopy(windows::widen(source_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = coTaskCopy(windows::widen(json_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    *text = coTaskCopy(windows::widen(*text_));
    return S_OK;
  }

 private:
  std::string source_;
  std::string json_;
  std::optional<std::string> text_;
};

class NavigationStartingArgs final
    : public ComObject<StubICoreWebView2NavigationStartingEventArgs,
                       IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool userInitiated, UINT64 id)
      : uri_(std::move(uri)), userInitiated_(userInitiated), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskCopy(windows::widen(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = userInitiated_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::string uri_;
  bool userInitiated_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final : public ComObject<StubICoreWebView2ContentLoadingEventArgs,
                                                  IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override {
    *error = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

class NavigationCompletedArgs final
    : public ComObject<StubICoreWebView2NavigationCompletedEventArgs,
                       IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, UINT64 id) : success_(success), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                       : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  bool success_;
  UINT64 id_;
};

class NewWindowArgs final : public ComObject<StubICoreWebView2NewWindowRequestedEventArgs,
                                             IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskCopy(windows::widen(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 private:
  std::string uri_;
  BOOL handled_ = FALSE;
};

class PermissionArgs final : public ComObject<StubICoreWebView2PermissionRequestedEventArgs,
                                              IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string uri)
      : kind_(kind), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskCopy(windows::widen(uri_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::string uri_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

}  // namespace quorvane::shell::webview2::standin
