// The page's bridge over WebView2's one message channel, run against a
// stand-in for chrome.webview: node --test shell/webview2/channels.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const channels = readFileSync(new URL('./channels.js', import.meta.url), 'utf8');
const bridge = readFileSync(new URL('../page_host/bridge.js', import.meta.url), 'utf8');
const origin = 'https://quorvane.example';

// What the shell composes (page_script.cpp), for a document at `location`.
function install({ location = `${origin}/`, top = true, bound = { App: ['GetUserInfo', 'StopTask'] } } = {}) {
  for (const marker of ["/*@PAGE_ORIGIN@*/ ''", '/*@BRIDGE_SCRIPT@*/']) {
    assert.ok(channels.includes(marker), `the shell fills in ${marker}`);
  }
  const script = channels
    .replace("/*@PAGE_ORIGIN@*/ ''", JSON.stringify(origin))
    .replace('/*@BRIDGE_SCRIPT@*/', `\n${bridge.replace('/*@BOUND_OBJECTS@*/ {}', JSON.stringify(bound))}\n`);
  const posts = [];
  let listener = null;
  const window = {
    location: { origin: new URL(location).origin },
    chrome: {
      webview: {
        postMessage: (text) => posts.push(JSON.parse(text)),
        addEventListener(type, handler) {
          assert.equal(type, 'message');
          listener = handler;
        },
      },
    },
  };
  window.top = top ? window : {};
  vm.runInThisContext(`(function (window) {${script}})`)(window);
  // The shell's answer, as PostWebMessageAsString delivers it.
  const answer = (envelope) => listener({ data: typeof envelope === 'string' ? envelope : JSON.stringify(envelope) });
  return { quorvane: window.quorvane, posts, answer };
}

const settle = (promise) =>
  promise.then(
    (value) => ({ value }),
    (reason) => ({ reason }),
  );

test('a call goes out in a numbered envelope and its answer resolves that call only', async () => {
  const { quorvane, posts, answer } = install();
  const first = settle(quorvane.App.GetUserInfo('a'));
  const second = settle(quorvane.App.StopTask(7));
  assert.equal(posts.length, 2);
  assert.deepEqual(
    posts.map(({ channel }) => channel),
    ['call', 'call'],
  );
  assert.notEqual(posts[0].id, posts[1].id);
  assert.deepEqual(JSON.parse(posts[1].message), { object: 'App', operation: 'StopTask', arguments: [7] });
  // Answered out of order, each by its own number.
  answer({ id: posts[1].id, reply: '{"stopped":true}' });
  answer({ id: posts[0].id, reply: '{"b":1,"a":2}' });
  assert.deepEqual(await second, { value: { stopped: true } });
  const { value } = await first;
  assert.deepEqual(Object.keys(value), ['b', 'a'], 'the reply keeps its key order');
});

test('a failure rejects with the shell text as a plain string', async () => {
  const { quorvane, posts, answer } = install();
  const call = settle(quorvane.App.GetUserInfo());
  answer({ id: posts[0].id, failure: 'no bound operation App.Nope' });
  const { reason } = await call;
  assert.equal(reason, 'no bound operation App.Nope');
  assert.equal(typeof reason, 'string');
});

test('answers the page cannot match are ignored, and a call is settled once', async () => {
  const { quorvane, posts, answer } = install();
  const call = settle(quorvane.App.GetUserInfo());
  for (const stray of ['not json', 'null', { id: 999, reply: '1' }, { reply: '1' }]) answer(stray);
  answer({ id: posts[0].id, reply: '{"n":1}' });
  answer({ id: posts[0].id, failure: 'late second answer' });
  assert.deepEqual(await call, { value: { n: 1 } });
});

test('an answer with neither reply nor failure rejects with a plain string', async () => {
  const { quorvane, posts, answer } = install();
  const call = settle(quorvane.App.StopTask());
  answer({ id: posts[0].id });
  assert.equal(typeof (await call).reason, 'string');
});

test('openExternal posts the address without a number and returns nothing', () => {
  const { quorvane, posts } = install();
  assert.equal(quorvane.openExternal('https://example.org/a'), undefined);
  assert.deepEqual(posts, [{ channel: 'open', message: 'https://example.org/a' }]);
});

test('saveFile posts name and text and resolves with whether the file was written', async () => {
  const { quorvane, posts, answer } = install();
  const saved = quorvane.saveFile('history.csv', 'a,b\n');
  assert.equal(posts[0].channel, 'save');
  assert.deepEqual(JSON.parse(posts[0].message), { name: 'history.csv', text: 'a,b\n' });
  answer({ id: posts[0].id, reply: '{"saved":true}' });
  assert.equal(await saved, true);
  const cancelled = quorvane.saveFile('x.csv', '');
  answer({ id: posts[1].id, reply: '{"saved":false}' });
  assert.equal(await cancelled, false);
});

test('saveFileAs posts on its own channel and resolves the name of the file written, or null', async () => {
  const { quorvane, posts, answer } = install();
  const saved = quorvane.saveFileAs('quorvane-history.csv', 'a,b\n');
  assert.equal(posts[0].channel, 'saveAs');
  assert.deepEqual(JSON.parse(posts[0].message), { name: 'quorvane-history.csv', text: 'a,b\n' });
  answer({ id: posts[0].id, reply: '{"saved":true,"fileName":"history.csv"}' });
  assert.equal(await saved, 'history.csv');
  const cancelled = quorvane.saveFileAs('x.csv', '');
  answer({ id: posts[1].id, reply: '{"saved":false}' });
  assert.equal(await cancelled, null);
});

test('the session start asks and switches on its own channel and resolves the state answered', async () => {
  const { quorvane, posts, answer } = install();
  const asked = quorvane.startsWithSession();
  const switched = quorvane.setStartsWithSession(true);
  assert.deepEqual(
    posts.map(({ channel, message }) => ({ channel, message })),
    [
      { channel: 'autostart', message: 'get' },
      { channel: 'autostart', message: 'on' },
    ],
  );
  answer({ id: posts[1].id, reply: '{"enabled":true}' });
  answer({ id: posts[0].id, reply: '{"enabled":false}' });
  assert.equal(await asked, false);
  assert.equal(await switched, true);
  const refused = settle(quorvane.setStartsWithSession(false));
  answer({ id: posts[2].id, failure: 'cannot remove the Run key value: Windows error 5' });
  assert.deepEqual(await refused, { reason: 'cannot remove the Run key value: Windows error 5' });
});

test('cookieKey asks on the key channel once and imports the key the shell answers', async () => {
  const { quorvane, posts, answer } = install();
  const key = quorvane.cookieKey();
  assert.deepEqual(
    posts.map(({ channel, message }) => ({ channel, message })),
    [{ channel: 'key', message: 'cookieKey' }],
  );
  answer({ id: posts[0].id, reply: JSON.stringify({ key: Buffer.alloc(32, 7).toString('base64') }) });
  const imported = await key;
  assert.equal(imported.type, 'secret');
  assert.equal(imported.algorithm.name, 'AES-GCM');
  assert.equal(imported.extractable, false);
  // A second ask in the same document is refused without asking the shell.
  assert.equal(typeof (await settle(quorvane.cookieKey())).reason, 'string');
  assert.equal(posts.length, 1);
});

test('a key the shell refuses rejects with its text as a plain string', async () => {
  const { quorvane, posts, answer } = install();
  const key = settle(quorvane.cookieKey());
  answer({ id: posts[0].id, failure: 'the key file cannot be unsealed for this user' });
  assert.deepEqual(await key, { reason: 'the key file cannot be unsealed for this user' });
});

test('no bridge in a frame or in a document of another origin', () => {
  for (const where of [
    { location: 'https://quorvane.example.evil/' },
    { location: 'https://example.org/' },
    { location: `${origin}/`, top: false },
  ]) {
    assert.equal(install(where).quorvane, undefined, JSON.stringify(where));
  }
});

test('the bridge is frozen and offers exactly the bound operations', () => {
  const { quorvane } = install();
  assert.ok(Object.isFrozen(quorvane) && Object.isFrozen(quorvane.App));
  assert.deepEqual(Object.keys(quorvane.App), ['GetUserInfo', 'StopTask']);
});
