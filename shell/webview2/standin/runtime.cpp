#include "shell/webview2/standin/runtime.h"

#include <utility>

#include "shell/webview2/standin/com_object.h"
#include "shell/webview2/standin/environment.h"
#include "shell/webview2/standin/view.h"

namespace quorvane::shell::webview2::standin {

namespace {

Runtime* currentRuntime = nullptr;

constexpr const wchar_t* kQueueClass = L"QuorvaneWebView2StandIn";
constexpr UINT kRunLater = WM_APP + 1;
constexpr UINT_PTR kLimitTimer = 1;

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
    auto environment = makeEnvironment(*this);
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
