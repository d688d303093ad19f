// The bridge script's promise contract, run against a stand-in for WebKit's
// message handlers: node --test shell/page_host/bridge.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');
const marker = '/*@BOUND_OBJECTS@*/ {}';

// Installs the script into a fresh window whose call channel answers with `answer`.
function install(
  answer,
  bound = { App: ['GetAllTasksStatus', 'GetUserInfo', 'StopTask'] },
  save = () => Promise.resolve('{"saved":true}'),
  key = () => Promise.resolve('{"key":null}'),
  saveAs = () => Promise.resolve('{"saved":true,"fileName":"history.csv"}'),
  autostart = () => Promise.resolve('{"enabled":false}'),
) {
  assert.ok(source.includes(marker), 'the shell fills the bound objects in at this marker');
  const posted = { calls: [], opened: [], saves: [], savesAs: [], keys: [], autostarts: [] };
  const window = {
    webkit: {
      messageHandlers: {
        quorvaneCall: {
          postMessage(message) {
            posted.calls.push(message);
            return answer(message);
          },
        },
        quorvaneOpen: { postMessage: (address) => posted.opened.push(address) },
        quorvaneSave: {
          postMessage(message) {
            posted.saves.push(message);
            return save(message);
          },
        },
        quorvaneSaveAs: {
          postMessage(message) {
            posted.savesAs.push(message);
            return saveAs(message);
          },
        },
        quorvaneKey: {
          postMessage(message) {
            posted.keys.push(message);
            return key(message);
          },
        },
        quorvaneAutostart: {
          postMessage(message) {
            posted.autostarts.push(message);
            return autostart(message);
          },
        },
      },
    },
  };
  vm.runInThisContext(`(function (window) {${source.replace(marker, JSON.stringify(bound))}})`)(
    window,
  );
  return { quorvane: window.quorvane, posted };
}

test('one function per bound operation, under the object name, fixed', () => {
  const { quorvane } = install(() => Promise.resolve('{}'));
  assert.deepEqual(Object.keys(quorvane.App).sort(), ['GetAllTasksStatus', 'GetUserInfo', 'StopTask']);
  assert.equal(typeof quorvane.openExternal, 'function');
  assert.equal(typeof quorvane.saveFile, 'function');
  assert.equal(typeof quorvane.saveFileAs, 'function');
  assert.equal(typeof quorvane.cookieKey, 'function');
  assert.ok(Object.isFrozen(quorvane) && Object.isFrozen(quorvane.App));
});

test('arguments travel as JSON text with the object and operation', async () => {
  const { quorvane, posted } = install(() => Promise.resolve('{"success":false}'));
  await quorvane.App.StopTask('task_x');
  await quorvane.App.GetAllTasksStatus();
  assert.deepEqual(
    posted.calls.map((m) => JSON.parse(m)),
    [
      { object: 'App', operation: 'StopTask', arguments: ['task_x'] },
      { object: 'App', operation: 'GetAllTasksStatus', arguments: [] },
    ],
  );
  assert.ok(posted.calls.every((m) => typeof m === 'string'));
});

test('resolves with the reply parsed from its JSON text, key order kept', async () => {
  const { quorvane } = install(() => Promise.resolve('{"success":true,"tasks":[],"a":1}'));
  const reply = await quorvane.App.GetAllTasksStatus();
  assert.deepEqual(Object.keys(reply), ['success', 'tasks', 'a']);
  assert.equal(reply.success, true);
});

test('a failure rejects with its text as a plain string, not an Error', async () => {
  const { quorvane } = install(() => Promise.reject(new Error('HTTP error! status: 500, URL: x')));
  await assert.rejects(quorvane.App.GetUserInfo('c=1'), (reason) => {
    assert.equal(reason, 'HTTP error! status: 500, URL: x');
    return true;
  });
});

test('arguments that cannot be serialised reject at once, as a string, without a call', async () => {
  const { quorvane, posted } = install(() => Promise.resolve('{}'));
  const circular = {};
  circular.self = circular;
  for (const bad of [10n, circular]) {
    await assert.rejects(quorvane.App.StopTask(bad), (reason) => {
      assert.equal(typeof reason, 'string');
      assert.match(reason, /^App\.StopTask: the arguments cannot be sent/);
      return true;
    });
  }
  assert.equal(posted.calls.length, 0);
});

test('a missing or unreadable reply rejects as a string rather than resolving', async () => {
  for (const reply of [undefined, 'not json']) {
    const { quorvane } = install(() => Promise.resolve(reply));
    await assert.rejects(quorvane.App.GetAllTasksStatus(), (reason) => {
      assert.equal(typeof reason, 'string');
      return true;
    });
  }
});

test('a channel that throws synchronously still rejects with a string', async () => {
  const { quorvane } = install(() => {
    throw new TypeError('channel gone');
  });
  await assert.rejects(quorvane.App.GetAllTasksStatus(), (reason) => reason === 'channel gone');
});

test('openExternal hands the address to the shell and returns nothing', () => {
  const { quorvane, posted } = install(() => Promise.resolve('{}'));
  assert.equal(quorvane.openExternal('https://example.invalid/help'), undefined);
  assert.deepEqual(posted.opened, ['https://example.invalid/help']);
});

test('saveFile posts the name and text as JSON and resolves with whether the file was written', async () => {
  for (const [reply, saved] of [
    ['{"saved":true}', true],
    ['{"saved":false}', false],
    ['{}', false],
    ['null', false],
  ]) {
    const { quorvane, posted } = install(() => Promise.resolve('{}'), undefined, () => Promise.resolve(reply));
    assert.equal(await quorvane.saveFile('认领记录.csv', 'a,"b"\r\n'), saved, reply);
    assert.deepEqual(posted.saves.map((m) => JSON.parse(m)), [{ name: '认领记录.csv', text: 'a,"b"\r\n' }]);
    assert.equal(posted.calls.length, 0, 'a save is no backend call');
  }
});

test('saveFile rejects with a plain string when the file could not be written or the answer read', async () => {
  for (const [answer, expected] of [
    [() => Promise.reject(new Error('cannot write claims.csv: No space left on device')), /^cannot write claims\.csv/],
    [() => Promise.resolve('not json'), /^saveFile: the reply could not be read/],
    [() => { throw new TypeError('channel gone'); }, /^channel gone$/],
  ]) {
    const { quorvane } = install(() => Promise.resolve('{}'), undefined, answer);
    await assert.rejects(quorvane.saveFile('a.csv', 'x'), (reason) => {
      assert.equal(typeof reason, 'string');
      assert.match(reason, expected);
      return true;
    });
  }
});

test('saveFileAs posts to its own channel and resolves the name of the file written, or null', async () => {
  for (const [reply, named] of [
    ['{"saved":true,"fileName":"history.csv"}', 'history.csv'],
    ['{"saved":true,"fileName":"认领 记录.csv"}', '认领 记录.csv'],
    ['{"saved":false}', null],
    ['{}', null],
    ['null', null],
  ]) {
    const { quorvane, posted } = install(() => Promise.resolve('{}'), undefined, undefined, undefined, () =>
      Promise.resolve(reply),
    );
    assert.equal(await quorvane.saveFileAs('quorvane-history.csv', 'a,b\r\n'), named, reply);
    assert.deepEqual(posted.savesAs.map((m) => JSON.parse(m)), [{ name: 'quorvane-history.csv', text: 'a,b\r\n' }]);
    assert.equal(posted.saves.length + posted.calls.length, 0, 'saveFile and the calls are left alone');
  }
});

test('saveFileAs rejects with a plain string for a failed write, an unreadable answer or a save without a name', async () => {
  for (const [answer, expected] of [
    [() => Promise.reject(new Error('cannot write claims.csv: No space left on device')), /^cannot write claims\.csv/],
    [() => Promise.resolve('not json'), /^saveFileAs: the reply could not be read/],
    [() => Promise.resolve('{"saved":true}'), /^saveFileAs: the shell did not name the file$/],
  ]) {
    const { quorvane } = install(() => Promise.resolve('{}'), undefined, undefined, undefined, answer);
    await assert.rejects(quorvane.saveFileAs('a.csv', 'x'), (reason) => {
      assert.equal(typeof reason, 'string');
      assert.match(reason, expected);
      return true;
    });
  }
});

const KEY_BYTES = Uint8Array.from({ length: 32 }, (_, i) => (i * 8 + 3) & 255);
const KEY_REPLY = JSON.stringify({ key: Buffer.from(KEY_BYTES).toString('base64') });

test('cookieKey imports the shell key as a non-extractable AES-GCM key, once per page load', async () => {
  const { quorvane, posted } = install(null, undefined, undefined, () => Promise.resolve(KEY_REPLY));
  const key = await quorvane.cookieKey();
  assert.equal(key.extractable, false);
  assert.deepEqual(key.algorithm, { name: 'AES-GCM', length: 256 });
  assert.deepEqual([...key.usages].sort(), ['decrypt', 'encrypt']);
  await assert.rejects(crypto.subtle.exportKey('raw', key));

  // It is the shell's key: a value sealed under those bytes opens with it.
  const iv = new Uint8Array(12);
  const own = await crypto.subtle.importKey('raw', KEY_BYTES, 'AES-GCM', false, ['encrypt']);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, own, new TextEncoder().encode('c=1'));
  assert.equal(new TextDecoder().decode(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, sealed)), 'c=1');

  const again = await quorvane.cookieKey().then(
    () => 'resolved',
    (reason) => reason,
  );
  assert.equal(typeof again, 'string');
  assert.equal(posted.keys.length, 1, 'a second ask never reaches the shell');
});

test('cookieKey resolves null where no secret service answers', async () => {
  const { quorvane } = install(null);
  assert.equal(await quorvane.cookieKey(), null);
});

for (const [name, reply] of [
  ['the shell fails', () => Promise.reject(new Error('the secret store failed'))],
  ['the reply is not JSON', () => Promise.resolve('{')],
  ['the reply has no key', () => Promise.resolve('{}')],
  ['the key is not base64', () => Promise.resolve('{"key":"***"}')],
  ['the key is short', () => Promise.resolve(JSON.stringify({ key: Buffer.from(KEY_BYTES.slice(0, 16)).toString('base64') }))],
]) {
  test(`cookieKey rejects with a plain string that holds no key when ${name}`, async () => {
    const { quorvane } = install(null, undefined, undefined, reply);
    const reason = await quorvane.cookieKey().then(
      () => assert.fail('resolved'),
      (r) => r,
    );
    assert.equal(typeof reason, 'string');
    assert.ok(!reason.includes(Buffer.from(KEY_BYTES.slice(0, 16)).toString('base64').slice(0, 12)));
  });
}

test('the session start: asks, switches, resolves the state the shell reports, rejects its text', async () => {
  const state = { on: false };
  const { quorvane, posted } = install(
    () => Promise.resolve('{}'),
    undefined,
    undefined,
    undefined,
    undefined,
    (request) => {
      if (request === 'on') state.on = true;
      if (request === 'off') state.on = false;
      return Promise.resolve(JSON.stringify({ enabled: state.on }));
    },
  );
  assert.equal(await quorvane.startsWithSession(), false);
  assert.equal(await quorvane.setStartsWithSession(true), true);
  assert.equal(await quorvane.startsWithSession(), true);
  // Only true turns it on: a truthy string from a careless caller does not.
  assert.equal(await quorvane.setStartsWithSession('yes'), false);
  assert.deepEqual(posted.autostarts, ['get', 'on', 'get', 'off']);

  const failing = install(
    () => Promise.resolve('{}'),
    undefined,
    undefined,
    undefined,
    undefined,
    () => Promise.reject(new Error('cannot create autostart: Permission denied')),
  ).quorvane;
  await assert.rejects(failing.setStartsWithSession(true), (e) => e === 'cannot create autostart: Permission denied');
  const silent = install(
    () => Promise.resolve('{}'),
    undefined,
    undefined,
    undefined,
    undefined,
    () => Promise.resolve('{}'),
  ).quorvane;
  await assert.rejects(silent.startsWithSession(), (e) => typeof e === 'string');
});
