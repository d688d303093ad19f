// The developer bridge: the page's way to the backend when it runs in an
// ordinary browser. Same surface as the window's bridge:
// window.quorvane.App.<operation>(...args) returns a promise of the reply and
// rejects with the failure's text as a plain string, never an Error.
//
// The token comes in the address's fragment (http://127.0.0.1:PORT/#token=...), which the browser
// never sends, so no request can fetch it from the server. It is taken out of the address bar at
// once and kept in this tab's session storage, so that a reload still has it.
(() => {
  'use strict';
  const operations = /*@OPERATIONS@*/ [];
  // Whether the server was given a folder to save into (--save-dir).
  const offersSave = /*@OFFERS_SAVE@*/ false;
  const storageKey = 'quorvane.devToken';
  let token = '';

  // Session storage is missing or refuses in some private modes; the token then lasts this page.
  const stored = () => {
    try {
      return sessionStorage.getItem(storageKey) ?? '';
    } catch {
      return '';
    }
  };
  const keep = (value) => {
    try {
      sessionStorage.setItem(storageKey, value);
    } catch {
      // nothing to do: `token` holds it for this page
    }
  };

  function takeTokenFromAddress() {
    const fragment = new URLSearchParams(location.hash.slice(1));
    const given = fragment.get('token');
    if (given === null) return;
    token = given;
    keep(given);
    fragment.delete('token');
    const rest = fragment.toString();
    history.replaceState(history.state, '', `${location.pathname}${location.search}${rest ? `#${rest}` : ''}`);
  }

  takeTokenFromAddress();
  if (!token) token = stored();
  // A new address with a token in this same page (only its fragment changed) replaces the old one.
  window.addEventListener('hashchange', takeTokenFromAddress);

  const text = (reason) => (reason instanceof Error ? reason.message : String(reason));

  async function post(operation, path, args) {
    let body;
    try {
      body = JSON.stringify(args);
    } catch (e) {
      throw `${operation}: the arguments cannot be sent: ${text(e)}`;
    }
    let response;
    try {
      response = await fetch(path, {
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

  const invoke = (operation, args) => post(operation, `/bridge/${operation}`, args);

  const App = {};
  for (const operation of operations) App[operation] = (...args) => invoke(operation, args);

  const quorvane = {
    App: Object.freeze(App),
    // A browser tab stands in for the system browser here.
    openExternal: (address) => {
      window.open(String(address), '_blank', 'noopener,noreferrer');
    },
    // A browser tab has no system secret store: the page keeps its own key and says so.
    cookieKey: async () => null,
  };
  if (offersSave) {
    // The window's saveFileAs, with the server's folder for the dialog: resolves the name of
    // the file the server wrote, rejects with its text when it could not.
    quorvane.saveFileAs = async (suggestedName, content) => {
      const reply = await post('saveFileAs', '/save', { name: String(suggestedName), text: String(content) });
      if (reply?.saved !== true || typeof reply.fileName !== 'string') throw 'saveFileAs: the server did not name the file';
      return reply.fileName;
    };
  }
  Object.defineProperty(window, 'quorvane', { value: Object.freeze(quorvane), enumerable: true });
})();
