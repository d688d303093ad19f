#pragma once

#include <gio/gio.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on the
// test's own session bus: what WebKit hands the desktop for the page's notifications ends
// up here, so a test can see that an alert left the window.
namespace quorvane::window_tests {

struct DesktopNotification {
  std::string appName;
  std::string summary;
  std::string body;
};

class DesktopNotifications {
 public:
  // Owns the service's name on the session bus; fails when the bus or the name is taken.
  static Result<std::unique_ptr<DesktopNotifications>> start();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  std::vector<DesktopNotification> received() const;

 private:
  DesktopNotifications() = default;
  void serve(std::promise<Result<void>>& ready);
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<DesktopNotification> received_;
};

}  // namespace quorvane::window_tests
