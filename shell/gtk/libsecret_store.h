#pragma once

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string>

#include "shell/cookie_key.h"
#include "shell/gtk/gobject_ptr.h"

namespace quorvane::shell::gtk {

// The cookie key in the Secret Service (GNOME Keyring, KWallet) through
// libsecret, under the program's own schema, one item per application id, in
// the default collection. An item is never replaced: add lists the items first
// (without unlocking anything) and refuses where one is there. Asked with libsecret's asynchronous
// calls, answered on the UI thread's main loop: no thread of ours waits on the bus. Lives on the UI
// thread; answers still owed when it goes are cancelled and arrive as failures to whoever waits.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string applicationId);
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  void lookup(std::move_only_function<void(Found)> done) override;
  void add(const CookieKey& key, std::move_only_function<void(Added)> done) override;

 private:
  std::string applicationId_;
  SecretSchema* schema_;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace quorvane::shell::gtk
