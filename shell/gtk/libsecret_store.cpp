/*
 * Keeps the cookie key as one libsecret item, found by schema and application id. lookup and store
 * each put the caller's callback in a heap-allocated Pending and start an asynchronous call;
 * onLookedUp or onStored later takes that Pending back, turns the result into a KeyResult and runs
 * the callback. Those two functions use nothing of LibsecretStore itself, so they can still run
 * after it has gone.
 */
#include "shell/gtk/libsecret_store.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvane::shell::gtk {

namespace {

// The schema name and the application attribute together find the item. Changing either makes an
// existing key look absent, and the caller would then make a new one.
constexpr const char* kSchemaName = "org.quorvane.Quorvane.CookieKey";
constexpr const char* kApplicationAttribute = "application";
constexpr const char* kItemLabel = "quorvane: key for the stored login cookies";
constexpr const char* kContentType = "application/octet-stream";

// Nothing on the bus answers for the Secret Service, or there is no bus: the
// page keeps its own key. Anything else means the store is there but failed.
KeyFailure failureOf(const GError* error, const char* doing) {
  // Cancellation shares the G_IO_ERROR domain but comes from our own destructor and says nothing
  // about the service, so it counts as Failed. So do errors from other domains, such as
  // libsecret's own.
  const bool absent = error->domain == G_DBUS_ERROR ||
                      (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED);
  // libsecret's and D-Bus's messages name the service or the bus, never the secret.
  return KeyFailure{absent ? KeyFailureKind::NoSecretService : KeyFailureKind::Failed,
                    std::string(doing) + ": " + error->message};
}

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

template <class Outcome>
struct Pending {
  std::move_only_function<void(Outcome)> done;
};

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
  // Takes ownership back from the C callback data, so the Pending is freed on each return path
  // below.
  std::unique_ptr<Pending<SecretStore::Found>> pending(
      static_cast<Pending<SecretStore::Found>*>(data));
  GError* error = nullptr;
  const ValuePtr value(secret_password_lookup_binary_finish(result, &error));
  if (error != nullptr) {
    auto failure = failureOf(error, "reading the key from the secret store");
    g_error_free(error);
    return pending->done(std::unexpected(std::move(failure)));
  }
  // No value and no error means that nothing is stored yet. That is a successful answer with an
  // empty optional, not a failure.
  if (!value) return pending->done(std::optional<CookieKey>());
  gsize size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(secret_value_get(value.get(), &size));
  if (size != kCookieKeyBytes) {
    // Not a key of ours (cut short, or written by hand): a new one replaces it.
    return pending->done(std::optional<CookieKey>());
  }
  CookieKey key;
  // The bytes belong to `value` and go when it is released at the end of this function, hence the
  // copy.
  std::copy(bytes, bytes + kCookieKeyBytes, key.bytes().begin());
  pending->done(std::optional<CookieKey>(std::move(key)));
}

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<SecretStore::Stored>> pending(
      static_cast<Pending<SecretStore::Stored>*>(data));
  GError* error = nullptr;
  if (!secret_password_store_finish(result, &error)) {
    // The call can report failure without setting an error, and failureOf reads through its
    // pointer, so that case gets its own text.
    KeyFailure failure = error != nullptr
                             ? failureOf(error, "storing the key in the secret store")
                             : KeyFailure{KeyFailureKind::Failed, "the secret store kept no key"};
    g_clear_error(&error);
    return pending->done(std::unexpected(std::move(failure)));
  }
  pending->done({});
}

}  // namespace

LibsecretStore::LibsecretStore(std::string applicationId)
    : applicationId_(std::move(applicationId)),
      schema_(secret_schema_new(kSchemaName, SECRET_SCHEMA_NONE, kApplicationAttribute,
                                SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)),
      cancellable_(g_cancellable_new()) {}

LibsecretStore::~LibsecretStore() {
  // Calls still under way finish with a cancellation error, which reaches their callbacks as
  // KeyFailureKind::Failed.
  g_cancellable_cancel(cancellable_.get());
  secret_schema_unref(schema_);
}

void LibsecretStore::lookup(std::move_only_function<void(Found)> done) {
  // The attribute names and values are a variable argument list that must end with the null
  // pointer.
  secret_password_lookup(schema_, cancellable_.get(), onLookedUp,
                         new Pending<Found>{std::move(done)}, kApplicationAttribute,
                         applicationId_.c_str(), nullptr);
}

void LibsecretStore::store(const CookieKey& key, std::move_only_function<void(Stored)> done) {
  // libsecret copies the bytes into its own non-pageable memory and wipes them.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.bytes().data()),
                                        static_cast<gssize>(key.bytes().size()), kContentType);
  secret_password_store_binary(schema_, SECRET_COLLECTION_DEFAULT, kItemLabel, value,
                               cancellable_.get(), onStored, new Pending<Stored>{std::move(done)},
                               kApplicationAttribute, applicationId_.c_str(), nullptr);
  // Drops only our reference; the write in progress holds its own.
  secret_value_unref(value);
}

}  // namespace quorvane::shell::gtk
