#include "shell/webview2/standin/runtime.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "shell/webview2/standin/com_object.h"
#include "shell/windows/wide_text.h"
#include "webview2_stubs.h"

namespace quorvane::shell::webview2::standin {

namespace {

using windows::narrow;
using windows::widen;

Runtime* currentRuntime = nullptr;

constexpr const wchar_t* kQueueClass = L"QuorvaneWebView2StandIn";
constexpr UINT kRunLater = WM_APP + 1;
constexpr UINT_PTR kLimitTimer = 1;
// What the real runtime answers once its view has been closed.
const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

std::string textOf(LPCWSTR text) {
  return text ? narrow(text) : std::string();
}

std::string readAll(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// WebView2's filters: `*` stands for any run of characters.
bool matchesFilter(std::string_view filter, std::string_view uri) {
  if (filter.empty()) return uri.empty();
  if (filter.front() == '*') {
    for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
      if (matchesFilter(filter.substr(1), uri.substr(skip))) return true;
    }
    return false;
  }
  return !uri.empty() && filter.front() == uri.front() &&
         matchesFilter(filter.substr(1), uri.substr(1));
}

// A JSON string literal of `text`, as get_WebMessageAsJson gives a posted string.
std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr const char* kHex = "0123456789abcdef";
      json += "\\u00";
      json += kHex[(c >> 4) & 0xf];
      json += kHex[c & 0xf];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace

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
    *uri = coTaskCopy(widen(uri_));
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
    *source = coTaskCopy(widen(source_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = coTaskCopy(widen(json_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    *text = coTaskCopy(widen(*text_));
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
    *uri = coTaskCopy(widen(uri_));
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
    *uri = coTaskCopy(widen(uri_));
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
    *uri = coTaskCopy(widen(uri_));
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

  std::optional<Served> request(const std::string& uri) {
    if (closed_) return std::nullopt;
    const bool filtered = std::any_of(filters_.begin(), filters_.end(),
                                      [&uri](const auto& f) { return matchesFilter(f, uri); });
    if (!filtered) return std::nullopt;
    auto args = make<ResourceRequestedArgs>(uri);
    resourceRequested_.raise(this, args.get());
    // Unanswered, the request would go on to the network: a status of 0 says so.
    return args->served().value_or(Served{});
  }

  bool navigate(const std::string& uri, bool userInitiated) {
    if (closed_) return false;
    const UINT64 id = ++navigations_;
    auto starting = make<NavigationStartingArgs>(uri, userInitiated, id);
    navigationStarting_.raise(this, starting.get());
    if (starting->cancelled()) {
      auto completed = make<NavigationCompletedArgs>(false, id);
      navigationCompleted_.raise(this, completed.get());
      return false;
    }
    // The document commits: what the shell posts from now on reaches this one.
    ++document_;
    source_ = uri;
    auto loading = make<ContentLoadingArgs>(id);
    contentLoading_.raise(this, loading.get());
    auto served = request(uri);
    if (!firstDocument_) firstDocument_ = served;
    auto completed = make<NavigationCompletedArgs>(served && served->status == 200, id);
    navigationCompleted_.raise(this, completed.get());
    return true;
  }

  void post(const std::string& source, std::string json, std::optional<std::string> text) {
    if (closed_ || record_.webMessageEnabled == false) return;
    auto args = make<MessageArgs>(source, std::move(json), std::move(text));
    messageReceived_.raise(this, args.get());
  }

  bool askNewWindow(const std::string& uri) {
    auto args = make<NewWindowArgs>(uri);
    newWindow_.raise(this, args.get());
    return args->handled();
  }

  COREWEBVIEW2_PERMISSION_STATE askPermission(COREWEBVIEW2_PERMISSION_KIND kind,
                                              const std::string& source) {
    auto args = make<PermissionArgs>(kind, source);
    permission_.raise(this, args.get());
    return args->state();
  }

  // ICoreWebView2, as far as the shell uses it.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (closed_) return kClosed;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (closed_) return kClosed;
    *uri = coTaskCopy(widen(source_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return kClosed;
    // Like the runtime: the navigation's events come later, from the message loop.
    runtime_.later([self = ComRef<View>::share(this), uri = textOf(uri)] {
      if (self->navigate(uri, false) && !self->loaded_) {
        self->loaded_ = true;
        self->runtime_.pageLoaded();
      }
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (closed_) return kClosed;
    filters_.push_back(textOf(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (closed_) return kClosed;
    std::erase(filters_, textOf(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (closed_) return kClosed;
    scripts_.push_back(textOf(script));
    const std::wstring id = L"standin-script-" + std::to_wstring(scripts_.size());
    runtime_.later(
        [done =
             ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done),
         id] {
          if (done) done->Invoke(S_OK, id.c_str());
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    return record(false, text);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    return record(true, json);
  }

#define QUORVANE_STANDIN_EVENT(Name, Handlers)                                     \
  HRESULT STDMETHODCALLTYPE add_##Name(ICoreWebView2##Name##EventHandler* handler, \
                                       EventRegistrationToken* token) override {   \
    if (closed_) return kClosed;                                                   \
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
      return kClosed;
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

// --- The controller and the environment.

class Controller final : public ComObject<StubICoreWebView2Controller2, IID_ICoreWebView2Controller,
                                          IID_ICoreWebView2Controller2> {
 public:
  Controller(ComRef<View> view, HWND parent) : view_(std::move(view)), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (view_->closed_) return kClosed;
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (view_->closed_) return kClosed;
    view_->record_.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = view_->record_.bounds.value_or(RECT{});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (view_->closed_) return kClosed;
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
    if (view_->closed_) return kClosed;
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

// --- Served.

std::optional<std::string> Served::header(std::string_view name) const {
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  const std::string wanted = lower(name);
  std::optional<std::string> found;
  std::string_view rest = headers;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || lower(line.substr(0, colon)) != wanted) continue;
    if (found) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    found = std::string(value);
  }
  return found;
}

// --- Runtime.

Runtime::Runtime() {
  currentRuntime = this;
  WNDCLASSW type{};
  type.lpfnWndProc = windowProcedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kQueueClass;
  RegisterClassW(&type);
  queueWindow_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 type.hInstance, nullptr);
  SetWindowLongPtrW(queueWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Runtime::~Runtime() {
  DestroyWindow(queueWindow_);
  UnregisterClassW(kQueueClass, GetModuleHandleW(nullptr));
  currentRuntime = nullptr;
}

Runtime* Runtime::current() {
  return currentRuntime;
}

void Runtime::play(Script script, std::chrono::milliseconds limit) {
  script_ = std::move(script);
  limit_ = limit;
}

HRESULT Runtime::createEnvironment(
    const std::wstring& userDataFolder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  userDataFolder_ = userDataFolder;
  // The shell's whole run is bounded from here: a view that never loads ends the run.
  SetTimer(queueWindow_, kLimitTimer, static_cast<UINT>(limit_.count()), nullptr);
  later([this,
         done = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done)] {
    auto environment = make<Environment>(*this);
    if (done) done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

void Runtime::later(Task task) {
  tasks_.push_back(std::move(task));
  PostMessageW(queueWindow_, kRunLater, 0, 0);
}

void Runtime::runLater() {
  if (tasks_.empty()) return;
  auto task = std::move(tasks_.front());
  tasks_.erase(tasks_.begin());
  task();
}

void Runtime::attach(View* view, HWND parent) {
  view_ = ComRef<View>::share(view);
  parent_ = parent;
}

void Runtime::pageLoaded() {
  if (played_) return;
  played_ = true;
  if (script_) script_(*this);
  if (IsWindow(parent_)) closeWindow();
}

LRESULT CALLBACK Runtime::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Runtime*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == kRunLater) {
    self->runLater();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER && wParam == kLimitTimer) {
    KillTimer(window, kLimitTimer);
    if (!self->played_) {
      self->timedOut_ = true;
      self->played_ = true;
      if (IsWindow(self->parent_)) {
        DestroyWindow(self->parent_);
      } else {
        PostQuitMessage(0);
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

View& Runtime::view() const {
  return *view_.get();
}

std::optional<Served> Runtime::request(const std::string& uri) {
  return view().request(uri);
}
bool Runtime::navigate(const std::string& uri) {
  return view().navigate(uri, true);
}
void Runtime::postText(const std::string& source, const std::string& text) {
  view().post(source, jsonString(text), text);
}
void Runtime::postJson(const std::string& source, const std::string& json) {
  view().post(source, json, std::nullopt);
}
bool Runtime::askNewWindow(const std::string& uri) {
  return view().askNewWindow(uri);
}
COREWEBVIEW2_PERMISSION_STATE Runtime::askPermission(COREWEBVIEW2_PERMISSION_KIND kind,
                                                     const std::string& source) {
  return view().askPermission(kind, source);
}

bool Runtime::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The window's own loop ends on it.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void Runtime::closeWindow() {
  if (IsWindow(parent_)) SendMessageW(parent_, WM_CLOSE, 0, 0);
}

int Runtime::document() const {
  return view_ ? view().document_ : 0;
}
std::string Runtime::source() const {
  return view_ ? view().source_ : std::string();
}
const std::optional<Served>& Runtime::firstDocument() const {
  return view().firstDocument_;
}
const std::vector<ShellPost>& Runtime::posts() const {
  return view().posts_;
}
std::vector<std::string> Runtime::postsToThisDocument() const {
  std::vector<std::string> texts;
  for (const auto& post : view().posts_) {
    if (post.document == view().document_) texts.push_back(post.text);
  }
  return texts;
}
int Runtime::postsAfterClose() const {
  return view().postsAfterClose_;
}
const ViewSettings& Runtime::settings() const {
  return view().record_;
}
std::vector<std::string> Runtime::filters() const {
  return view().filters_;
}
std::vector<std::string> Runtime::documentScripts() const {
  return view().scripts_;
}
std::size_t Runtime::handlersLeft() const {
  return view().handlersLeft();
}
bool Runtime::closedByShell() const {
  return view().closed_;
}

}  // namespace quorvane::shell::webview2::standin

// The stand-in loader's way in (loader_shim.cpp looks these up in the program).
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE quorvaneStandinCreateEnvironment(
    PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  auto* runtime = quorvane::shell::webview2::standin::Runtime::current();
  if (runtime == nullptr || done == nullptr) return E_FAIL;
  return runtime->createEnvironment(userDataFolder ? userDataFolder : L"", done);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    quorvaneStandinInstalledVersion(PCWSTR, LPWSTR* version) {
  const bool installed = quorvane::shell::webview2::standin::Runtime::current() != nullptr;
  *version =
      installed ? quorvane::shell::webview2::standin::coTaskCopy(L"0.0.0.0 (stand-in)") : nullptr;
  return S_OK;
}
