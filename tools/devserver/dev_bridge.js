// The developer bridge: the page's way to the backend when it runs in an
// ordinary browser. Same surface as the window's bridge:
// window.quorvane.App.<operation>(...args) returns a promise of the reply and
// rejects with the failure's text as a plain string, never an Error.
(() => {
  'use strict';
  const token = /*@TOKEN@*/ '';
  const operations = /*@OPERATIONS@*/ [];

  const text = (reason) => (reason instanceof Error ? reason.message : String(reason));

  async function invoke(operation, args) {
    let body;
    try {
      body = JSON.stringify(args);
    } catch (e) {
      throw `${operation}: the arguments cannot be sent: ${text(e)}`;
    }
    let response;
    try {
      response = await fetch(`/bridge/${operation}`, {
        method: 'POST',
        headers: { 'X-Quorvane-Token': token, 'Content-Type': 'application/json' },
        body,
      });
    } catch (e) {
      throw text(e);
    }
    let reply;
    try {
      reply = await response.json();
    } catch (e) {
      throw `${operation}: HTTP ${response.status}`;
    }
    if (reply && Object.prototype.hasOwnProperty.call(reply, 'ok')) return reply.ok;
    throw String(reply && reply.error !== undefined ? reply.error : `HTTP ${response.status}`);
  }

  const App = {};
  for (const operation of operations) App[operation] = (...args) => invoke(operation, args);

  const quorvane = {
    App: Object.freeze(App),
    // A browser tab stands in for the system browser here.
    openExternal: (address) => {
      window.open(String(address), '_blank', 'noopener,noreferrer');
    },
  };
  Object.defineProperty(window, 'quorvane', { value: Object.freeze(quorvane), enumerable: true });
})();
