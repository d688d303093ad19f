// The page's way to the backend, installed before any page script runs:
// window.quorvane.<object>.<operation>(...args) returns a promise of the
// operation's reply. A failure rejects it with the failure's text as a plain
// string, never an Error: the page tells its own faults (Errors) apart from
// the backend's (strings) by exactly that.
(() => {
  'use strict';

  // Filled in by the shell: { objectName: [operationName, ...] }.
  const bound = /*@BOUND_OBJECTS@*/ {};

  const handlers = window.webkit.messageHandlers;

  const text = (reason) => (reason instanceof Error ? reason.message : String(reason));

  async function invoke(object, operation, args) {
    // Serialised here rather than by postMessage: a value postMessage cannot
    // clone never reaches the shell and its promise would never settle.
    let message;
    try {
      message = JSON.stringify({ object, operation, arguments: args });
    } catch (e) {
      throw `${object}.${operation}: the arguments cannot be sent: ${text(e)}`;
    }
    let replyText;
    try {
      replyText = await handlers.quorvaneCall.postMessage(message);
    } catch (e) {
      throw text(e);
    }
    if (typeof replyText !== 'string') throw `${object}.${operation}: the shell sent no reply`;
    try {
      return JSON.parse(replyText);
    } catch (e) {
      throw `${object}.${operation}: the reply could not be read: ${text(e)}`;
    }
  }

  const quorvane = {};
  for (const [object, operations] of Object.entries(bound)) {
    const methods = {};
    for (const operation of operations) {
      methods[operation] = (...args) => invoke(object, operation, args);
    }
    quorvane[object] = Object.freeze(methods);
  }

  // Opens the address in the system's browser; nothing comes back either way.
  quorvane.openExternal = (address) => {
    handlers.quorvaneOpen.postMessage(String(address));
  };

  // Offers the text in the desktop's save dialog under the suggested name.
  // Resolves true once the file is written, false when the worker cancelled;
  // a file that could not be written rejects with the shell's text.
  quorvane.saveFile = async (suggestedName, content) => {
    let replyText;
    try {
      replyText = await handlers.quorvaneSave.postMessage(
        JSON.stringify({ name: String(suggestedName), text: String(content) }),
      );
    } catch (e) {
      throw text(e);
    }
    let reply;
    try {
      reply = JSON.parse(replyText);
    } catch (e) {
      throw `saveFile: the reply could not be read: ${text(e)}`;
    }
    return reply?.saved === true;
  };

  Object.defineProperty(window, 'quorvane', { value: Object.freeze(quorvane), enumerable: true });
})();
