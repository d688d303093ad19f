#include "shell/gtk/main_window.h"

#include <string>
#include <string_view>

#include "shell/gtk/page_origin.h"

namespace quorvane::shell::gtk {

namespace {

GdkRGBA toGdk(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                 colour.alpha / 255.0};
}

void disconnect(gpointer instance, gulong handler) {
  if (handler != 0 && g_signal_handler_is_connected(instance, handler)) {
    g_signal_handler_disconnect(instance, handler);
  }
}

}  // namespace

MainWindow::MainWindow(const WindowOptions& options, WebKitWebContext* context,
                       WebKitUserContentManager* contents, std::function<void()> onClosed)
    : window_(retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))), onClosed_(std::move(onClosed)) {
  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);

  // Production configuration: no inspector, nothing written to our stdout.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), FALSE);

  view_ = retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contents, "settings",
      settings.get(), "is-controlled-by-automation", options.allowAutomation, nullptr)));
  const GdkRGBA background = toGdk(options.background);
  webkit_web_view_set_background_color(view_.get(), &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_.get()));

  destroyHandler_ = g_signal_connect(window, "destroy", G_CALLBACK(onDestroyed), this);
  closeHandler_ = g_signal_connect(view_.get(), "close", G_CALLBACK(onCloseRequested), this);
  policyHandler_ = g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
  permissionHandler_ =
      g_signal_connect(view_.get(), "permission-request", G_CALLBACK(onPermissionRequest), this);
}

MainWindow::~MainWindow() {
  disconnect(window_.get(), destroyHandler_);
  disconnect(view_.get(), closeHandler_);
  disconnect(view_.get(), policyHandler_);
  disconnect(view_.get(), permissionHandler_);
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

void MainWindow::open() {
  gtk_widget_show_all(window_.get());
  const std::string start(kStartAddress);
  webkit_web_view_load_uri(view_.get(), start.c_str());
}

void MainWindow::onDestroyed(GtkWidget*, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  window.destroyed_ = true;
  if (window.onClosed_) window.onClosed_();
}

void MainWindow::onCloseRequested(WebKitWebView*, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  if (!window.destroyed_) gtk_widget_destroy(window.window_.get());
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // The bridge answers whatever page the view shows, so the view never leaves
  // the page's origin; links out go through openExternal.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && isOnPageOrigin(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean MainWindow::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                         gpointer) {
  // Desktop notifications are the page's alerts (a claim, a stall, a lost login), so the
  // page's own origin may show them; WebKit then hands each to the desktop's notification
  // service. Every other request (camera, location, ...) and any other origin is refused.
  const char* uri = webkit_web_view_get_uri(view);
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri && isOnPageOrigin(uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace quorvane::shell::gtk
