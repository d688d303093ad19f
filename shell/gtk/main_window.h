#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "shell/gtk/gobject_ptr.h"
#include "shell/window_shell.h"

namespace quorvane::shell::gtk {

// The one top-level window and its web view, kept on the page's origin.
// Lives on the UI thread.
class MainWindow {
 public:
  // `onClosed` runs once, when the window has been destroyed (closed by the
  // user, by the page, or by an automation session ending). The user's close
  // asks first while `options.runningTasks` counts any.
  MainWindow(const WindowOptions& options, WebKitWebContext* context,
             WebKitUserContentManager* contents, std::function<void()> onClosed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  MainWindow(MainWindow&&) = delete;
  MainWindow& operator=(MainWindow&&) = delete;

  // Shows the window and loads the start page.
  void open();
  WebKitWebView* view() const { return view_.get(); }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }

 private:
  static void onDestroyed(GtkWidget*, gpointer self);
  static gboolean onDeleteRequested(GtkWidget*, GdkEvent*, gpointer self);
  static void onCloseAnswered(GtkDialog* dialog, gint response, gpointer self);
  static void onCloseRequested(WebKitWebView*, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                      gpointer self);
  static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification,
                                     gpointer self);

  GObjectPtr<GtkWidget> window_;
  GObjectPtr<WebKitWebView> view_;
  std::function<void()> onClosed_;
  std::function<std::size_t()> runningTasks_;
  // The close question while it is shown; the window owns it.
  GtkWidget* closeQuestion_ = nullptr;
  bool destroyed_ = false;
  gulong destroyHandler_ = 0;
  gulong deleteHandler_ = 0;
  gulong closeHandler_ = 0;
  gulong policyHandler_ = 0;
  gulong permissionHandler_ = 0;
  gulong notificationHandler_ = 0;
  // The desktop's id of the latest page notification of each tag.
  std::unordered_map<std::string, std::string> desktopIdByTag_;
};

}  // namespace quorvane::shell::gtk
