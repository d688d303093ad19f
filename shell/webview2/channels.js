// WebView2's side of the page's bridge. The bridge script proper
// (shell/page_host/bridge.js, the same text as on Linux) talks to WebKit-style
// message handlers; WebView2 has one message channel each way. This script
// makes those handlers out of it and runs the bridge script against them,
// so the page sees the same window.quorvane, with the same promises and the
// same rejection texts, under both shells.
//
// Each post that expects an answer carries a number; the shell's answer names
// it. See shell/webview2/page_message.h for both envelopes.
(() => {
  'use strict';

  const pageOrigin = /*@PAGE_ORIGIN@*/ '';
  // Only the page's own top-level document gets the bridge: WebView2 runs this
  // script in every document it creates, and the shell checks the sender too.
  if (window !== window.top || window.location.origin !== pageOrigin) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  let nextId = 1;
  const waiting = new Map();

  webview.addEventListener('message', (event) => {
    let envelope;
    try {
      envelope = JSON.parse(event.data);
    } catch {
      return;
    }
    const post = envelope && waiting.get(envelope.id);
    if (!post) return;
    waiting.delete(envelope.id);
    if (typeof envelope.failure === 'string') {
      post.reject(envelope.failure);
    } else if (typeof envelope.reply === 'string') {
      post.resolve(envelope.reply);
    } else {
      post.reject('the shell sent an answer that could not be read');
    }
  });

  const answered = (channel) => ({
    postMessage(message) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        webview.postMessage(JSON.stringify({ id, channel, message }));
      });
    },
  });

  const host = {
    webkit: {
      messageHandlers: {
        quorvaneCall: answered('call'),
        quorvaneSave: answered('save'),
        quorvaneSaveAs: answered('saveAs'),
        quorvaneKey: answered('key'),
        quorvaneAutostart: answered('autostart'),
        quorvaneOpen: {
          postMessage(message) {
            webview.postMessage(JSON.stringify({ channel: 'open', message }));
          },
        },
      },
    },
  };

  // The bridge script defines window.quorvane on `host`; the page gets that.
  // prettier-ignore
  ((window) => { /*@BRIDGE_SCRIPT@*/ })(host);

  Object.defineProperty(window, 'quorvane', { value: host.quorvane, enumerable: true });
})();
