#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/webview2/standin/com_object.h"
#include "shell/webview2/standin/records.h"
#include "webview2_stubs.h"

namespace quorvane::shell::webview2::standin {

class Runtime;

// One event's handlers, by the tokens handed out for them.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token, std::int64_t& nextToken) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = nextToken++;
    handlers_.emplace(token->value, ComRef<Handler>::share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  // Every handler, those a handler removes meanwhile included, as the runtime does.
  template <class Args>
  void raise(ICoreWebView2* sender, Args* args) {
    std::vector<ComRef<Handler>> now;
    for (const auto& [token, handler] : handlers_)
      now.push_back(ComRef<Handler>::share(handler.get()));
    for (const auto& handler : now) handler->Invoke(sender, args);
  }
  std::size_t size() const { return handlers_.size(); }
  void clear() { handlers_.clear(); }

 private:
  std::map<std::int64_t, ComRef<Handler>> handlers_;
};

// --- Settings.

class Settings final : public ComObject<StubICoreWebView2Settings3, IID_ICoreWebView2Settings,
                                        IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3> {
 public:
  explicit Settings(ViewSettings& record) : record_(record) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    return set(record_.devToolsEnabled, on);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set(record_.defaultContextMenusEnabled, on);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
    return set(record_.statusBarEnabled, on);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override {
    return set(record_.webMessageEnabled, on);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
    return set(record_.browserAcceleratorKeysEnabled, on);
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* on) override {
    *on = record_.webMessageEnabled.value_or(true) ? TRUE : FALSE;
    return S_OK;
  }

 private:
  static HRESULT set(std::optional<bool>& field, BOOL on) {
    field = on != FALSE;
    return S_OK;
  }
  ViewSettings& record_;
};

// --- The view.

class View final : public ComObject<StubICoreWebView2, IID_ICoreWebView2> {
 public:
  explicit View(Runtime& runtime) : runtime_(runtime), settings_(make<Settings>(record_)) {}

  // What the script reads and does.
  ViewSettings record_;
  std::vector<std::string> filters_;
  std::vector<std::string> scripts_;
  std::vector<ShellPost> posts_;
  std::optional<Served> firstDocument_;
  int postsAfterClose_ = 0;
  int document_ = 0;
  std::string source_;
  bool closed_ = false;
  bool loaded_ = false;

  std::size_t handlersLeft() const {
    return resourceRequested_.size() + messageReceived_.size() + navigationStarting_.size() +
           contentLoading_.size() + navigationCompleted_.size() + newWindow_.size() +
           permission_.size();
  }

  void close() {
    closed_ = true;
    // A closed view raises nothing more and lets go of the shell's handlers.
    resourceRequested_.clear();
    messageReceived_.clear();
    navigationStarting_.clear();
    contentLoading_.clear();
    navigationCompleted_.clear();
    newWindow_.clear();
    permission_.clear();
  }

  std::optional<Served> request(const std::string& uri);

  bool navigate(const std::string& uri, bool userInitiated);

  void post(const std::string& source, std::string json, std::optional<std::string> text);

  bool askNewWindow(const std::string& uri);

  COREWEBVIEW2_PERMISSION_STATE askPermission(COREWEBVIEW2_PERMISSION_KIND kind,
                                              const std::string& source);

  // ICoreWebView2, as far as the shell uses it.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (closed_) return kViewClosed;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed_) return kViewClosed;
    *uri = coTaskCopy(windows::widen(source_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (closed_) return kViewClosed;
    filters_.push_back(textOf(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (closed_) return kViewClosed;
    std::erase(filters_, textOf(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    return record(false, text);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    return record(true, json);
  }

#define QUORVANE_STANDIN_EVENT(Name, Handlers)                                     \
  HRESULT STDMETHODCALLTYPE add_##Name(ICoreWebView2##Name##EventHandler* handler, \
                                       EventRegistrationToken* token) override {   \
    if (closed_) return kViewClosed;                                               \
    return Handlers.add(handler, token, nextToken_);                               \
  }                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { \
    return Handlers.remove(token);                                                 \
  }
  QUORVANE_STANDIN_EVENT(WebResourceRequested, resourceRequested_)
  QUORVANE_STANDIN_EVENT(WebMessageReceived, messageReceived_)
  QUORVANE_STANDIN_EVENT(NavigationStarting, navigationStarting_)
  QUORVANE_STANDIN_EVENT(ContentLoading, contentLoading_)
  QUORVANE_STANDIN_EVENT(NavigationCompleted, navigationCompleted_)
  QUORVANE_STANDIN_EVENT(NewWindowRequested, newWindow_)
  QUORVANE_STANDIN_EVENT(PermissionRequested, permission_)
#undef QUORVANE_STANDIN_EVENT

 private:
  HRESULT record(bool asJson, LPCWSTR text) {
    if (closed_) {
      ++postsAfterClose_;
      return kViewClosed;
    }
    posts_.push_back({document_, asJson, textOf(text)});
    return S_OK;
  }

  Runtime& runtime_;
  ComRef<Settings> settings_;
  std::int64_t nextToken_ = 1;
  UINT64 navigations_ = 0;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messageReceived_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> contentLoading_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_;
};

}  // namespace quorvane::shell::webview2::standin
