#include "app/window_tests/desktop_notifications.h"

#include <future>
#include <memory>

namespace quorvane::window_tests {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Well past the 20 ms WebKit allows a notification service to list its capabilities.
constexpr guint kLateCapabilitiesMs = 200;

// The methods a client of the service may call (the desktop notification protocol).
constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)xml";

}  // namespace

Result<std::unique_ptr<DesktopNotifications>> DesktopNotifications::start() {
  std::unique_ptr<DesktopNotifications> service(new DesktopNotifications());
  std::promise<Result<void>> ready;
  auto started = ready.get_future();
  // The reference to ready stays valid because start() waits on the future before returning. The
  // object itself is on the heap, so its address survives the hand-over to the caller.
  service->thread_ = std::thread([&service = *service, &ready] { service.serve(ready); });
  // On failure the service is destroyed on the way out, which joins the thread after its clean-up.
  if (auto result = started.get(); !result) return std::unexpected(result.error());
  return service;
}

void DesktopNotifications::serve(std::promise<Result<void>>& ready) {
  context_ = g_main_context_new();
  // Calls to the object registered below are dispatched on the context that is the thread's
  // default at that moment. The push also acquires the context for this thread, which the
  // destructor's quit request relies on.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Each step runs just when the one before succeeded, so a failure leaves the later handles null
  // or 0 and the clean-up can test them one by one.
  GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
  // No property handlers, as the interface declares no properties.
  static const GDBusInterfaceVTable kTable{
      &DesktopNotifications::onMethodCall, nullptr, nullptr, {}};
  guint object = node ? g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &kTable,
                                                          this, nullptr, &error)
                      : 0;
  // Owned synchronously, so that the name is ours before the window starts.
  GVariant* owned =
      object ? g_dbus_connection_call_sync(
                   bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */),
                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
             : nullptr;
  guint reply = 0;
  if (owned) g_variant_get(owned, "(u)", &reply);
  if (!owned || reply != 1 /* primary owner */) {
    // error is null when the bus did reply but with something other than 1, hence the fixed text.
    ready.set_value(fail(error ? error->message : "the notification service's name is taken"));
  } else {
    ready.set_value({});
    g_main_loop_run(loop_);
  }
  if (owned) g_variant_unref(owned);
  if (error) g_error_free(error);
  if (object) g_dbus_connection_unregister_object(bus, object);
  if (node) g_dbus_node_info_unref(node);
  if (bus) g_object_unref(bus);
  g_main_context_pop_thread_default(context_);
}

DesktopNotifications::~DesktopNotifications() {
  if (loop_) {
    // The service thread owns the context, so the quit is queued for it rather than run here.
    // Asked for before the loop has started, it waits until the loop runs and is not lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  // The join comes before the releases because serve() uses the context to its very end.
  if (thread_.joinable()) thread_.join();
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

std::vector<DesktopNotification> DesktopNotifications::received() const {
  std::lock_guard guard(mutex_);
  return received_;
}

void DesktopNotifications::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto& service = *static_cast<DesktopNotifications*>(self);
  const std::string name(method);
  if (name == "Notify") {
    const gchar* appName = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 0, "&s", &appName);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    std::lock_guard guard(service.mutex_);
    service.received_.push_back({appName, summary, body});
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u)", static_cast<guint32>(service.received_.size())));
  } else if (name == "GetCapabilities") {
    // Answered late, as a busy desktop does: WebKit's own delivery gives up on a service that
    // takes more than 20 ms to say what it can do, and then shows no notification at all. The
    // program must reach the desktop all the same.
    GSource* later = g_timeout_source_new(kLateCapabilitiesMs);
    g_source_set_callback(
        later,
        [](gpointer call) -> gboolean {
          const gchar* capabilities[] = {"body", nullptr};
          g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(call),
                                                g_variant_new("(^as)", capabilities));
          return G_SOURCE_REMOVE;
        },
        invocation, nullptr);
    g_source_attach(later, service.context_);
    g_source_unref(later);
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "window-test", "quorvane", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace quorvane::window_tests
