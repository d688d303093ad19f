/*
 * Keeps each call's settle function in a map under an id, while the answer handed to the operation
 * carries only that id and a weak pointer. Answering posts a task that takes the settle out of the
 * map and runs it. Whoever extracts the entry first settles the call, so a second outcome finds
 * nothing.
 */
#include "shell/call_relay.h"

#include <exception>
#include <utility>

namespace quorvane::shell {

CallRelay::CallRelay(Post post) : post_(std::move(post)) {}

CallRelay::~CallRelay() {
  close();
}

void CallRelay::start(Work work, Settle settle) {
  if (!state_->open) return;  // dropping `settle` here, on the UI thread, is its end
  const std::uint64_t id = state_->nextId++;
  state_->pending.emplace(id, std::move(settle));
  CallAnswer answer = [post = post_, weak = std::weak_ptr<State>(state_),
                       id](CallOutcome outcome) mutable {
    post([weak = std::move(weak), id, outcome = std::move(outcome)]() mutable {
      auto state = weak.lock();
      if (!state || !state->open) return;
      auto node = state->pending.extract(id);
      if (!node.empty()) node.mapped()(std::move(outcome));
    });
  };
  // A failing operation must only reject its own call, never end the shell.
  try {
    work(std::move(answer));
  } catch (const std::exception& e) {
    // If the operation answered before throwing, its posted task later finds the entry gone.
    auto node = state_->pending.extract(id);
    if (!node.empty()) {
      node.mapped()(std::unexpected(std::string("the call failed inside the shell: ") + e.what()));
    }
  } catch (...) {
    auto node = state_->pending.extract(id);
    if (!node.empty())
      node.mapped()(std::unexpected(std::string("the call failed inside the shell")));
  }
}

void CallRelay::close() {
  // Closed before clearing, so a settle whose destruction calls start() cannot add a new entry.
  state_->open = false;
  state_->pending.clear();
}

}  // namespace quorvane::shell
