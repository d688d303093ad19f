#include "shell/gtk/libsecret_store.h"

#include <algorithm>
#include <memory>
#include <string>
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

struct SchemaUnref {
  void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};

// What an answer still owed needs, held by the answer itself: the store may be
// gone by the time it arrives (its cancellable then cancels the call).
template <class Outcome>
struct Pending {
  std::move_only_function<void(Outcome)> done;
  std::unique_ptr<SecretSchema, SchemaUnref> schema;
  std::string applicationId;
  GObjectPtr<GCancellable> cancellable;
  // The key to add, in libsecret's own non-pageable memory, which it wipes.
  ValuePtr value;
};

template <class Outcome>
std::unique_ptr<Pending<Outcome>> pendingFor(SecretSchema* schema, const std::string& applicationId,
                                             GCancellable* cancellable,
                                             std::move_only_function<void(Outcome)> done) {
  auto pending = std::make_unique<Pending<Outcome>>();
  pending->done = std::move(done);
  pending->schema.reset(secret_schema_ref(schema));
  pending->applicationId = applicationId;
  pending->cancellable = GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable)));
  return pending;
}

// Every item for this program, locked ones too, listed without unlocking
// anything: no prompt is raised.
template <class Outcome>
void searchItems(std::unique_ptr<Pending<Outcome>> pending, GAsyncReadyCallback then) {
  Pending<Outcome>* raw = pending.get();
  secret_password_search(raw->schema.get(), SECRET_SEARCH_ALL, raw->cancellable.get(), then,
                         pending.release(), kApplicationAttribute, raw->applicationId.c_str(),
                         nullptr);
}

// How many items the search listed, or why it failed.
KeyResult<guint> itemsFound(GAsyncResult* result, const char* doing) {
  GError* error = nullptr;
  GList* items = secret_password_search_finish(result, &error);
  if (error != nullptr) {
    auto failure = failureOf(error, doing);
    g_error_free(error);
    g_list_free_full(items, g_object_unref);
    return std::unexpected(std::move(failure));
  }
  const guint count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

void onSearchedAfterNoValue(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<SecretStore::Found>> pending(
      static_cast<Pending<SecretStore::Found>*>(data));
  auto items = itemsFound(result, "listing the secret store's items");
  if (!items) return pending->done(std::unexpected(std::move(items.error())));
  if (*items > 0) return pending->done(StoredKey(LockedKey{}));
  pending->done(StoredKey(NoStoredKey{}));
}

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<SecretStore::Found>> pending(
      static_cast<Pending<SecretStore::Found>*>(data));
  GError* error = nullptr;
  const ValuePtr value(secret_password_lookup_binary_finish(result, &error));
  if (error != nullptr) {
    auto failure = failureOf(error, "reading the key from the secret store");
    g_error_free(error);
    return pending->done(std::unexpected(std::move(failure)));
  }
  // No value: no item, or one in a keyring that stayed locked. Only the list tells.
  if (!value) return searchItems(std::move(pending), onSearchedAfterNoValue);
  gsize size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(secret_value_get(value.get(), &size));
  if (size != kCookieKeyBytes) {
    // Not a key of ours (cut short, or written by hand). It is not replaced
    // either: what it once was is not ours to decide.
    return pending->done(std::unexpected(KeyFailure{
        KeyFailureKind::Failed, "the secret store's item for this program is not a key"}));
  }
  CookieKey key;
  std::copy(bytes, bytes + kCookieKeyBytes, key.bytes().begin());
  pending->done(StoredKey(std::move(key)));
}

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<SecretStore::Added>> pending(
      static_cast<Pending<SecretStore::Added>*>(data));
  GError* error = nullptr;
  if (!secret_password_store_finish(result, &error)) {
    KeyFailure failure = error != nullptr
                             ? failureOf(error, "storing the key in the secret store")
                             : KeyFailure{KeyFailureKind::Failed, "the secret store kept no key"};
    g_clear_error(&error);
    return pending->done(std::unexpected(std::move(failure)));
  }
  pending->done({});
}

void onSearchedBeforeAdding(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<SecretStore::Added>> pending(
      static_cast<Pending<SecretStore::Added>*>(data));
  auto items = itemsFound(result, "listing the secret store's items");
  if (!items) return pending->done(std::unexpected(std::move(items.error())));
  if (*items > 0) {
    // libsecret's store replaces an item with the same attributes.
    return pending->done(std::unexpected(KeyFailure{
        KeyFailureKind::Failed, "the secret store already holds a key for this program"}));
  }
  Pending<SecretStore::Added>* raw = pending.get();
  secret_password_store_binary(raw->schema.get(), SECRET_COLLECTION_DEFAULT, kItemLabel,
                               raw->value.get(), raw->cancellable.get(), onStored,
                               pending.release(), kApplicationAttribute, raw->applicationId.c_str(),
                               nullptr);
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
  auto pending = pendingFor(schema_, applicationId_, cancellable_.get(), std::move(done));
  Pending<Found>* raw = pending.get();
  secret_password_lookup(raw->schema.get(), raw->cancellable.get(), onLookedUp, pending.release(),
                         kApplicationAttribute, raw->applicationId.c_str(), nullptr);
}

void LibsecretStore::add(const CookieKey& key, std::move_only_function<void(Added)> done) {
  auto pending = pendingFor(schema_, applicationId_, cancellable_.get(), std::move(done));
  // libsecret copies the bytes into its own non-pageable memory and wipes them.
  pending->value.reset(secret_value_new(reinterpret_cast<const gchar*>(key.bytes().data()),
                                        static_cast<gssize>(key.bytes().size()), kContentType));
  // The program is one instance per session bus, the Secret Service lives on
  // that bus, so nothing of ours adds an item between the list and the write.
  searchItems(std::move(pending), onSearchedBeforeAdding);
}

}  // namespace quorvane::shell::gtk
