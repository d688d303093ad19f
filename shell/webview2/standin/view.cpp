#include "shell/webview2/standin/view.h"

#include <algorithm>

#include "shell/webview2/standin/event_args.h"
#include "shell/webview2/standin/runtime.h"

namespace quorvane::shell::webview2::standin {

namespace {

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

}  // namespace

std::optional<Served> View::request(const std::string& uri) {
  if (closed_) return std::nullopt;
  const bool filtered = std::any_of(filters_.begin(), filters_.end(),
                                    [&uri](const auto& f) { return matchesFilter(f, uri); });
  if (!filtered) return std::nullopt;
  auto args = make<ResourceRequestedArgs>(uri);
  resourceRequested_.raise(this, args.get());
  // Unanswered, the request would go on to the network: a status of 0 says so.
  return args->served().value_or(Served{});
}

bool View::navigate(const std::string& uri, bool userInitiated) {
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

void View::post(const std::string& source, std::string json, std::optional<std::string> text) {
  if (closed_ || record_.webMessageEnabled == false) return;
  auto args = make<MessageArgs>(source, std::move(json), std::move(text));
  messageReceived_.raise(this, args.get());
}

bool View::askNewWindow(const std::string& uri) {
  auto args = make<NewWindowArgs>(uri);
  newWindow_.raise(this, args.get());
  return args->handled();
}

COREWEBVIEW2_PERMISSION_STATE View::askPermission(COREWEBVIEW2_PERMISSION_KIND kind,
                                                  const std::string& source) {
  auto args = make<PermissionArgs>(kind, source);
  permission_.raise(this, args.get());
  return args->state();
}

HRESULT STDMETHODCALLTYPE View::Navigate(LPCWSTR uri) {
  if (closed_) return kViewClosed;
  // Like the runtime: the navigation's events come later, from the message loop.
  runtime_.later([self = ComRef<View>::share(this), uri = textOf(uri)] {
    if (self->navigate(uri, false) && !self->loaded_) {
      self->loaded_ = true;
      self->runtime_.pageLoaded();
    }
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE View::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  if (closed_) return kViewClosed;
  scripts_.push_back(textOf(script));
  const std::wstring id = L"standin-script-" + std::to_wstring(scripts_.size());
  runtime_.later(
      [done = ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done),
       id] {
        if (done) done->Invoke(S_OK, id.c_str());
      });
  return S_OK;
}

}  // namespace quorvane::shell::webview2::standin
