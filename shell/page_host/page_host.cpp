#include "shell/page_host/page_host.h"

#include <string>
#include <utility>

#include "shell/autostart.h"
#include "shell/bridge_call.h"
#include "shell/cookie_key.h"
#include "shell/external_address.h"
#include "shell/save_file.h"

namespace quorvane::shell {

namespace {

// What a post of another origin is told: nothing of the program's.
std::string_view refusalFor(Channel channel) {
  return channel == Channel::Key ? "the cookie key is only for the page's own origin"
                                 : "the bridge answers only the page's own origin";
}

// A save's answer once the worker has chosen: the file written, or why not.
CallOutcome saveOutcome(Channel channel, const SaveChoice& chosen, std::string_view text) {
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return saveReplyJson(false);
  if (auto written = writeTextFile(**chosen, text); !written) {
    return std::unexpected(written.error());
  }
  // The name the worker settled on in the dialog, which need not be the one offered.
  return channel == Channel::SaveAs ? savedAsReplyJson(savedFileName(**chosen))
                                    : saveReplyJson(true);
}

}  // namespace

PageHost::PageHost(PageOrigin origin, PageAdapter& adapter, PageHostOptions options)
    : origin_(origin),
      adapter_(adapter),
      options_(std::move(options)),
      relay_([&adapter](CallRelay::Task task) { adapter.dispatchToUi(std::move(task)); }) {}

PageHost::~PageHost() {
  close();
}

void PageHost::close() {
  open_.reset();
  relay_.close();
}

void PageHost::receive(Channel channel, std::string_view sender, std::optional<std::string> text,
                       PageReply reply) {
  // The view keeps to the page's origin, but the bound objects, the files and
  // the key are the worker's: a post of any other document is refused
  // whichever way it came.
  if (!origin_.holds(sender)) {
    reply.reject(refusalFor(channel));
    return;
  }
  switch (channel) {
    case Channel::Call:
      return startCall(std::move(text), std::move(reply));
    case Channel::Save:
    case Channel::SaveAs:
      return startSave(channel, std::move(text), std::move(reply));
    case Channel::Key:
      return startKey(std::move(reply));
    case Channel::Autostart:
      return answerAutostart(std::move(text), std::move(reply));
    case Channel::Open:
      return open(text);
  }
}

void PageHost::startCall(std::optional<std::string> text, PageReply reply) {
  if (!text) return reply.reject("the call could not be read");
  auto call = decodeBridgeCall(*text);
  if (!call) return reply.reject(call.error());
  auto object = findOperation(options_.bound, *call);
  if (!object) return reply.reject(object.error());
  relay_.start([run = (*object)->call, operation = std::move(call->operation),
                arguments = std::move(call->arguments)](
                   CallAnswer answer) mutable { run(operation, arguments, std::move(answer)); },
               [reply = std::move(reply)](CallOutcome outcome) mutable { reply.answer(outcome); });
}

void PageHost::startSave(Channel channel, std::optional<std::string> text, PageReply reply) {
  if (!text) return reply.reject("the save request could not be read");
  auto request = decodeSaveRequest(*text);
  if (!request) return reply.reject(request.error());
  // Through the relay, like a call: a window closed while the dialog is shown
  // drops the answer. The file is written on the UI thread once chosen: an
  // export is a few megabytes at most.
  relay_.start(
      [&adapter = adapter_, open = std::weak_ptr<bool>(open_), channel,
       request = std::move(*request)](CallAnswer done) mutable {
        adapter.askWhereToSave(request.suggestedName,
                               [open = std::move(open), channel, text = std::move(request.text),
                                done = std::move(done)](SaveChoice chosen) mutable {
                                 if (open.expired()) return;
                                 done(saveOutcome(channel, chosen, text));
                               });
      },
      [reply = std::move(reply)](CallOutcome outcome) mutable { reply.answer(outcome); });
}

void PageHost::startKey(PageReply reply) {
  if (keyHandedOut_) return reply.reject("the cookie key was already handed to this page");
  keyHandedOut_ = true;
  relay_.start(
      [&adapter = adapter_](CallAnswer answered) { adapter.fetchCookieKey(std::move(answered)); },
      [reply = std::move(reply)](CallOutcome outcome) mutable {
        if (outcome) {
          reply.resolveSecret(*outcome);
          wipe(*outcome);
        } else {
          reply.reject(outcome.error());
        }
      });
}

void PageHost::answerAutostart(std::optional<std::string> text, PageReply reply) const {
  if (options_.applicationId.empty()) {
    return reply.reject("this window has no desktop entry to start");
  }
  auto request = decodeAutostartRequest(text ? *text : std::string());
  if (!request) return reply.reject(request.error());
  // A small file or one registry value of the user's: answered here, at once.
  if (*request) {
    if (auto set = setStartsWithSession(options_.applicationId, **request); !set) {
      return reply.reject(set.error().message);
    }
  }
  auto enabled = startsWithSession(options_.applicationId);
  if (!enabled) return reply.reject(enabled.error().message);
  reply.resolve(autostartReplyJson(*enabled));
}

void PageHost::open(const std::optional<std::string>& text) const {
  // Only web addresses: any other would start whatever program handles its
  // scheme. The page hears nothing either way.
  if (!text || !isWebAddress(*text)) return;
  if (options_.openExternal) {
    options_.openExternal(*text);
  } else {
    adapter_.openInBrowser(*text);
  }
}

}  // namespace quorvane::shell
