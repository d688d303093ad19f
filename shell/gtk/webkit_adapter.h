#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/cookie_key.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_host/page_channel.h"
#include "shell/page_host/page_host.h"
#include "shell/window_shell.h"

namespace quorvane::shell::gtk {

// WebKitGTK's side of the page host: installs the bridge script at document
// start, hands each script message to the host with the address of the page
// that posted it, answers through the message's own reply, and does for the
// host what needs the desktop: GTK's save dialog, the Secret Service's key and
// the system's browser. Lives on the UI thread.
class WebKitAdapter final : public PageAdapter {
 public:
  // `launcher` takes the addresses openExternal lets through; empty means the
  // system's default handler. `applicationId` names the cookie key's item in
  // the secret store and the desktop entry that starts the program.
  WebKitAdapter(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
                ExternalLauncher launcher = {}, std::string applicationId = {});
  ~WebKitAdapter() override;
  WebKitAdapter(const WebKitAdapter&) = delete;
  WebKitAdapter& operator=(const WebKitAdapter&) = delete;
  WebKitAdapter(WebKitAdapter&&) = delete;
  WebKitAdapter& operator=(WebKitAdapter&&) = delete;

  // For when the window has gone: answers still to come are dropped.
  void close() { host_.close(); }

  // The view whose page posts: every post is judged by the address it shows,
  // and each document it loads may have the cookie key once.
  void watchPage(WebKitWebView* view);

  void dispatchToUi(std::move_only_function<void()> task) override;
  void askWhereToSave(const std::string& suggestedName,
                      std::move_only_function<void(SaveChoice)> chosen) override;
  void fetchCookieKey(CallAnswer answered) override;
  void openInBrowser(const std::string& address) override;

 private:
  // One script message handler: the channel it carries and its signal.
  struct Handler {
    WebKitAdapter* adapter = nullptr;
    Channel channel = Channel::Call;
    gulong signal = 0;
  };

  static gboolean onAnswered(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer handler);
  static void onPosted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer handler);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // The address of the document the view shows, which posted the message.
  std::string sender() const;

  GObjectPtr<WebKitUserContentManager> contents_;
  // The keeper answers into pending replies; it goes before the store it asks.
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<CookieKeyKeeper> keys_;
  GObjectPtr<WebKitWebView> view_;
  gulong loadHandler_ = 0;
  std::array<Handler, kChannels.size()> handlers_{};
  // Goes first, releasing the page's promises it still holds.
  PageHost host_;
};

}  // namespace quorvane::shell::gtk
