#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_relay.h"
#include "shell/page_host/page_adapter.h"
#include "shell/page_host/page_channel.h"
#include "shell/page_host/page_origin.h"
#include "shell/page_host/page_reply.h"
#include "shell/window_shell.h"

namespace quorvane::shell {

struct PageHostOptions {
  std::vector<BoundObject> bound;
  // Takes the addresses openExternal lets through; empty: the adapter's browser.
  ExternalLauncher openExternal;
  // Names the program's start with the session; empty: the page cannot set it.
  std::string applicationId;
};

// Everything between the page's bridge script and the program that does not
// depend on the window: which posts are served (only the page's own origin,
// every one), how each is answered (once, and never after the window went), the
// cookie key once per document, openExternal's address rule, the saves' file
// write and starting with the session. The window's backend delivers each
// post's text and carries the answers back (PageAdapter). Lives on the UI
// thread; bound calls answer from any thread.
class PageHost {
 public:
  PageHost(PageOrigin origin, PageAdapter& adapter, PageHostOptions options);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // One post of the bridge script. `sender` is the address of the document
  // that posted it; `text` is the post, or nothing when the page posted
  // something other than text. `reply` is empty for a channel that expects no
  // answer.
  void receive(Channel channel, std::string_view sender, std::optional<std::string> text,
               PageReply reply);

  // A new document in the view: it may ask for the cookie key once. Called
  // before the document's first script runs.
  void documentStarted() { keyHandedOut_ = false; }

  // For when the window has gone: answers still to come are dropped.
  void close();

  const PageOrigin& origin() const { return origin_; }
  const std::vector<BoundObject>& bound() const { return options_.bound; }

 private:
  void startCall(std::optional<std::string> text, PageReply reply);
  void startSave(Channel channel, std::optional<std::string> text, PageReply reply);
  void startKey(PageReply reply);
  void answerAutostart(std::optional<std::string> text, PageReply reply) const;
  void open(const std::optional<std::string>& text) const;

  PageOrigin origin_;
  PageAdapter& adapter_;
  PageHostOptions options_;
  // Once per document: a script that gets in after the page's own finds it spent.
  bool keyHandedOut_ = false;
  // Held weakly by save dialogs still open: one answered after the window went
  // writes nothing.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  CallRelay relay_;
};

}  // namespace quorvane::shell
