#pragma once

#include <memory>
#include <string_view>

#include "shell/window_shell.h"

namespace quorvane::shell {

// The page's promise for one post, answered at most once, on the UI thread. A
// reply dropped unanswered (its window went first) releases the promise
// without touching the page.
class PageReply {
 public:
  // How a window carries an answer back: WebKit answers the post's own
  // promise, WebView2 posts an envelope naming the post's number.
  class Sink {
   public:
    virtual ~Sink() = default;
    // `replyJson` is the reply's JSON text; the bridge script parses it, which
    // keeps the reply's key order.
    virtual void resolve(std::string_view replyJson) = 0;
    virtual void reject(std::string_view failureText) = 0;
    // As resolve, for a reply holding key material: every copy the window
    // makes of it is wiped before it is freed, where the window lets it.
    virtual void resolveSecret(std::string_view replyJson) { resolve(replyJson); }
  };

  PageReply() = default;
  explicit PageReply(std::unique_ptr<Sink> sink) : sink_(std::move(sink)) {}

  // The later of two answers, and any answer to a post that waits for none,
  // goes nowhere.
  void resolve(std::string_view replyJson) {
    if (auto sink = std::move(sink_)) sink->resolve(replyJson);
  }
  void resolveSecret(std::string_view replyJson) {
    if (auto sink = std::move(sink_)) sink->resolveSecret(replyJson);
  }
  void reject(std::string_view failureText) {
    if (auto sink = std::move(sink_)) sink->reject(failureText);
  }
  void answer(const CallOutcome& outcome) {
    if (outcome) {
      resolve(*outcome);
    } else {
      reject(outcome.error());
    }
  }

 private:
  std::unique_ptr<Sink> sink_;
};

}  // namespace quorvane::shell
