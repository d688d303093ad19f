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

  // Both saves post the same request and read a JSON reply.
  async function postSave(handler, operation, suggestedName, content) {
    let replyText;
    try {
      replyText = await handler.postMessage(JSON.stringify({ name: String(suggestedName), text: String(content) }));
    } catch (e) {
      throw text(e);
    }
    try {
      return JSON.parse(replyText);
    } catch (e) {
      throw `${operation}: the reply could not be read: ${text(e)}`;
    }
  }

  // Offers the text in the desktop's save dialog under the suggested name.
  // Resolves true once the file is written, false when the worker cancelled;
  // a file that could not be written rejects with the shell's text.
  quorvane.saveFile = async (suggestedName, content) => {
    const reply = await postSave(handlers.quorvaneSave, 'saveFile', suggestedName, content);
    return reply?.saved === true;
  };

  // As saveFile, but resolves the name of the file written (the worker may have
  // changed the one offered), or null when the worker cancelled.
  quorvane.saveFileAs = async (suggestedName, content) => {
    const reply = await postSave(handlers.quorvaneSaveAs, 'saveFileAs', suggestedName, content);
    if (reply?.saved !== true) return null;
    if (typeof reply.fileName !== 'string') throw 'saveFileAs: the shell did not name the file';
    return reply.fileName;
  };

  // The key for the login cookies at rest, from the system's secret store:
  // resolves a non-extractable AES-GCM key, or null where no secret service
  // answers. Handed out once per page load (the shell holds to that too): the
  // page asks as it starts, so a script that gets in later finds it spent.
  // The key's text is imported here and its bytes wiped; the page's own
  // modules only ever see the CryptoKey.
  let keyAsked = false;
  quorvane.cookieKey = async () => {
    if (keyAsked) throw 'cookieKey: the key was already handed to this page';
    keyAsked = true;
    let reply;
    try {
      reply = JSON.parse(await handlers.quorvaneKey.postMessage('cookieKey'));
    } catch (e) {
      throw text(e);
    }
    if (reply?.key === null) return null;
    if (typeof reply?.key !== 'string') throw 'cookieKey: the shell sent no key';
    let raw;
    try {
      raw = Uint8Array.from(atob(reply.key), (c) => c.charCodeAt(0));
    } catch {
      throw 'cookieKey: the key could not be read';
    } finally {
      reply.key = '';
    }
    try {
      if (raw.length !== 32) throw 'cookieKey: the key has the wrong length';
      return await crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
    } catch (e) {
      throw text(e);
    } finally {
      raw.fill(0);
    }
  };

  // Whether the program starts with the worker's desktop session, and the
  // switch for it: each resolves the state after the request; a failure rejects
  // with the shell's text.
  async function postAutostart(request) {
    let reply;
    try {
      reply = JSON.parse(await handlers.quorvaneAutostart.postMessage(request));
    } catch (e) {
      throw text(e);
    }
    if (typeof reply?.enabled !== 'boolean') throw 'startsWithSession: the shell sent no state';
    return reply.enabled;
  }
  quorvane.startsWithSession = () => postAutostart('get');
  quorvane.setStartsWithSession = (on) => postAutostart(on === true ? 'on' : 'off');

  Object.defineProperty(window, 'quorvane', { value: Object.freeze(quorvane), enumerable: true });
})();
