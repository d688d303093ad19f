#include "shell/gtk/main_window.h"

#include <string>
#include <string_view>

#include "shell/close_question.h"
#include "shell/gtk/page_origin.h"
#include "shell/page_host/page_policy.h"

namespace quorvane::shell::gtk {

namespace {

GdkRGBA toGdk(Rgba colour) {
  // Scales from 0-255 to GDK's 0.0-1.0: 255 becomes 1.0 and 51 becomes 0.2.
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                 colour.alpha / 255.0};
}

void disconnect(gpointer instance, gulong handler) {
  // Zero means that the handler was never connected. GLib may also have dropped it already when
  // the widget was destroyed, and disconnecting it again would log a warning.
  if (handler != 0 && g_signal_handler_is_connected(instance, handler)) {
    g_signal_handler_disconnect(instance, handler);
  }
}

// The page closed the notification (or left): the desktop takes it down too.
void onPageNotificationClosed(WebKitNotification*, gpointer id) {
  if (GApplication* application = g_application_get_default()) {
    g_application_withdraw_notification(application, static_cast<const char*>(id));
  }
}

}  // namespace

MainWindow::MainWindow(const WindowOptions& options, WebKitWebContext* context,
                       WebKitUserContentManager* contents, std::function<void()> onClosed)
    : window_(retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      onClosed_(std::move(onClosed)),
      runningTasks_(options.runningTasks) {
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
  deleteHandler_ = g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteRequested), this);
  closeHandler_ = g_signal_connect(view_.get(), "close", G_CALLBACK(onCloseRequested), this);
  policyHandler_ = g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
  permissionHandler_ =
      g_signal_connect(view_.get(), "permission-request", G_CALLBACK(onPermissionRequest), this);
  notificationHandler_ =
      g_signal_connect(view_.get(), "show-notification", G_CALLBACK(onShowNotification), this);
}

MainWindow::~MainWindow() {
  if (closeQuestion_ != nullptr) {
    g_signal_handlers_disconnect_by_data(closeQuestion_, this);
    gtk_widget_destroy(closeQuestion_);
  }
  disconnect(window_.get(), destroyHandler_);
  disconnect(window_.get(), deleteHandler_);
  disconnect(view_.get(), closeHandler_);
  disconnect(view_.get(), policyHandler_);
  disconnect(view_.get(), permissionHandler_);
  disconnect(view_.get(), notificationHandler_);
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

void MainWindow::open() {
  gtk_widget_show_all(window_.get());
  const std::string start = kPageOrigin.startAddress();
  webkit_web_view_load_uri(view_.get(), start.c_str());
}

void MainWindow::onDestroyed(GtkWidget*, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  // Set before the callback, so that code reached from it does not destroy the window a second
  // time.
  window.destroyed_ = true;
  if (window.onClosed_) window.onClosed_();
}

gboolean MainWindow::onDeleteRequested(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  if (window.closeQuestion_ != nullptr) {
    gtk_window_present(GTK_WINDOW(window.closeQuestion_));
    return TRUE;
  }
  const auto question = closeQuestion(window.runningTasks_ ? window.runningTasks_() : 0);
  if (!question) return FALSE;
  // GTK's own dialog, not the page's: it answers even when the page hangs. Shown
  // without waiting, as the save dialog is, so the page's replies keep coming.
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window.window_.get()),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question->text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question->title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), question->cancelButton.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question->closeButton.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter keeps the tasks running: closing takes a choice of its own.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(onCloseAnswered), self);
  window.closeQuestion_ = dialog;
  gtk_widget_show(dialog);
  return TRUE;
}

void MainWindow::onCloseAnswered(GtkDialog* dialog, gint response, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  window.closeQuestion_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT && !window.destroyed_) {
    gtk_widget_destroy(window.window_.get());
  }
}

void MainWindow::onCloseRequested(WebKitWebView*, gpointer self) {
  auto& window = *static_cast<MainWindow*>(self);
  // Destroying the window emits its destroy signal, so a close asked for by the page also goes
  // through onDestroyed.
  if (!window.destroyed_) gtk_widget_destroy(window.window_.get());
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // Responses are not navigations: WebKit's own handling shows them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                  ? NavigationKind::NewWindow
                                  : NavigationKind::InView;
  if (mayNavigate(kPageOrigin, kind, uri ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean MainWindow::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                         gpointer) {
  // The page's own origin may show notifications (onShowNotification sends each to the
  // desktop); shell/page_host/page_policy.h decides.
  const char* uri = webkit_web_view_get_uri(view);
  const PermissionKind kind = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)
                                  ? PermissionKind::Notifications
                                  : PermissionKind::Other;
  if (answerPermission(kPageOrigin, kind, uri ? uri : "") == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean MainWindow::onShowNotification(WebKitWebView*, WebKitNotification* notification,
                                        gpointer self) {
  // The page's notifications go out as the application's own (GNotification), not through
  // WebKit's delivery: WebKit asks the desktop's notification service for its capabilities once
  // per process, allowing it 20 ms, and when the answer is late (a busy desktop, a slow start)
  // it shows nothing for the rest of the process while the page believes its alerts went out.
  // GApplication's notifications have no such deadline, and reach GNOME Shell's own service
  // where there is one, named after the desktop entry.
  GApplication* application = g_application_get_default();
  if (application == nullptr) return FALSE;  // no application to send as: WebKit's own way
  const char* title = webkit_notification_get_title(notification);
  GObjectPtr<GNotification> shown(g_notification_new(title != nullptr ? title : ""));
  if (const char* body = webkit_notification_get_body(notification); body != nullptr) {
    g_notification_set_body(shown.get(), body);
  }
  // Each notification under an id of its own, so that a late "closed" of an older one can only
  // take down that one; a newer one of the same tag replaces the older, as the page means it to.
  auto& window = *static_cast<MainWindow*>(self);
  const std::string id = "page-" + std::to_string(webkit_notification_get_id(notification));
  if (const char* tag = webkit_notification_get_tag(notification); tag != nullptr && *tag != '\0') {
    auto [earlier, first] = window.desktopIdByTag_.try_emplace(tag, id);
    if (!first) {
      g_application_withdraw_notification(application, earlier->second.c_str());
      earlier->second = id;
    }
  }
  g_application_send_notification(application, id.c_str(), shown.get());
  g_signal_connect_data(
      notification, "closed", G_CALLBACK(onPageNotificationClosed), g_strdup(id.c_str()),
      [](gpointer text, GClosure*) { g_free(text); }, G_CONNECT_DEFAULT);
  return TRUE;
}

}  // namespace quorvane::shell::gtk
