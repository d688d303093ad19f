// What a worker hears of a running task, in a real browser against the real backend: the
// card's lines for refused claims, a login the platform no longer knows, a platform asking
// for fewer requests, and a list that stops answering; and the alerts, once each, through
// the browser's Notification API (a recorder here: a headless browser has no desktop).
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  artifactsDir,
  eventuallyWithin,
  launchBrowser,
  loadWireShapes,
  recordNotices,
  scratchDir,
  startDevServer,
  startFakePlatform,
} from './harness.mjs';

const WAIT_MS = 20_000;
const eventually = (check, what, timeout = WAIT_MS) => eventuallyWithin(check, what, timeout);
// A stall takes max(30 s, 10 x the interval) without a list reply.
const STALL_WAIT_MS = 90_000;
const TEST_TIMEOUT_MS = 180_000;

// Carries SECRET-COOKIE, the marker scripts/scan-secrets looks for.
const WORKER = { cookie: 'BDUSS=SECRET-COOKIE-alerts-4e81d2; STOKEN=e2e-a1', secret: 'SECRET-COOKIE-alerts-4e81d2', name: '教研员丙' };
const LABELS = [
  { id: 'step', name: '学段', type: 'radio', list: [{ id: 1, name: '小学' }] },
  { id: 'subject', name: '学科', type: 'radio', list: [{ id: 2, name: '数学' }] },
  { id: 'clueType', name: '类型', type: 'radio', list: [{ id: 1, name: '单题' }] },
];
const item = (taskID, brief) => ({ taskID, clueID: taskID + 500000, brief, step: 1, subject: 2, clueType: 1, dispatchTime: '2024-05-01 08:30:00' });

// Stands in for the browser's notifications and sound before the page script runs: the
// permission is granted when asked, every notification and every play is recorded.
function recordAlerts() {
  const shown = [];
  const played = [];
  class RecordedNotification {
    static permission = 'default';
    static async requestPermission() {
      RecordedNotification.permission = 'granted';
      return 'granted';
    }
    constructor(title, options = {}) {
      shown.push({ title, body: options.body ?? '' });
    }
  }
  Object.defineProperty(window, 'Notification', { value: RecordedNotification, configurable: true });
  HTMLMediaElement.prototype.play = function play() {
    played.push(this.src);
    return Promise.resolve();
  };
  Object.defineProperty(window, '__quorvaneAlerts', { value: { shown, played } });
}

describe('alerts and the card lines of a running task', () => {
  let work;
  let platform;
  let devserver;
  let browser;
  let context;
  let page;
  const healthReplies = [];

  const alerts = () => page.evaluate(() => structuredClone(window.__quorvaneAlerts));
  const cardText = () => page.locator('[data-testid=task-card]').textContent();
  const cardHas = (text, timeout = WAIT_MS) => eventually(async () => (await cardText())?.includes(text), `the card to say "${text}"`, timeout);

  before(async () => {
    work = await scratchDir();
    platform = await startFakePlatform(work);
    await platform.addUser(WORKER.cookie, { userName: WORKER.name, avatar: '', roleNames: [], roleLinks: [] });
    await platform.setLabels('audittask', LABELS);
    await platform.addItems('audittask', [item(8601, '分数加减'), item(8602, '小数乘法')]);
    devserver = await startDevServer(platform);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1024, height: 900 }, colorScheme: 'light', locale: 'zh-CN' });
    await context.addInitScript(recordNotices);
    await context.addInitScript(recordAlerts);
    page = await context.newPage();
    page.on('response', async (response) => {
      if (!response.url().endsWith('/bridge/GetAllTasksHealth')) return;
      const reply = await response.json().catch(() => null);
      if (reply?.ok) healthReplies.push(reply.ok);
    });
  });

  after(async () => {
    await context?.close();
    await browser?.close();
    const stopped = await Promise.all([devserver?.program.stop(), platform?.program.stop()]);
    if (work) await rm(work, { recursive: true, force: true });
    if (devserver) {
      assert.deepEqual(stopped[0], { code: 0, signal: null }, 'the dev server stops cleanly on SIGTERM');
      const output = devserver.program.stdout + devserver.program.stderr;
      assert.ok(!output.includes(WORKER.secret), 'the dev server output holds no login cookie');
    }
    if (platform) assert.deepEqual(stopped[1], { code: 0, signal: null }, 'the fake platform stops cleanly');
  });

  test('switches are kept, and the alert sound is a file of the page it may play', { timeout: TEST_TIMEOUT_MS }, async () => {
    await page.goto(devserver.url);
    // The account as an earlier page kept it: a plain cookie, taken as it is.
    await page.evaluate(({ name, cookie }) => {
      localStorage.setItem('savedAccounts', JSON.stringify([{ id: 'acc_c', name, cookie, userId: '' }]));
      localStorage.setItem('selectedAccount', 'acc_c');
    }, WORKER);
    await page.reload();
    await eventually(async () => (await page.locator('#label-step option').count()) > 0, 'the labels');

    await page.getByRole('checkbox', { name: '桌面通知' }).check();
    await page.getByRole('checkbox', { name: '提示音' }).check();
    const stored = await page.evaluate(() => [localStorage.getItem('alertNotifications'), localStorage.getItem('alertSound')]);
    assert.deepEqual(stored, ['1', '1']);
    await eventually(async () => (await page.evaluate(() => Notification.permission)) === 'granted', 'the permission asked for');

    await page.reload();
    assert.ok(await page.getByRole('checkbox', { name: '桌面通知' }).isChecked(), 'notifications stay on after a reload');
    assert.ok(await page.getByRole('checkbox', { name: '提示音' }).isChecked(), 'the sound stays on after a reload');
    assert.ok(await page.getByRole('checkbox', { name: /平台限速/ }).isChecked(), 'back-off is on by default');
  });

  test('refusals, a refused login, 429 and a stall: each on the card, each alert once', { timeout: TEST_TIMEOUT_MS }, async () => {
    await platform.script('claim', { body: { errno: 7, errmsg: '该任务已被他人领取' } });
    await platform.script('userInfo', { body: { errno: 10001, errmsg: '未登录', data: null } });
    await eventually(() => page.getByRole('button', { name: /启动自动认领/ }).isEnabled(), 'the start button');
    await page.getByRole('button', { name: /启动自动认领/ }).click();

    await cardHas('登录已失效');
    await cardHas('被拒绝: ');
    assert.match(await cardText(), /被拒绝: \d+ 次，最近: 该任务已被他人领取/);
    await page.screenshot({ path: join(artifactsDir, 'alerts-refused-login-light.png'), fullPage: true });

    // Asked to wait eight seconds, then the list stops answering.
    await platform.script('list', { status: 429, headers: { 'Retry-After': '8' }, times: 1 });
    await platform.script('list', { hang: true });
    await cardHas('限速中，剩余 ');
    await eventually(
      async () => (await page.locator('[data-testid=task-card]').getAttribute('data-state')) === 'stalled',
      'the stall warning',
      STALL_WAIT_MS,
    );
    assert.match(await cardText(), /距上次列表回复: .*（列表无回复，已停滞）/);
    await page.screenshot({ path: join(artifactsDir, 'alerts-stalled-light.png'), fullPage: true });

    // Two more polls: a condition that holds raises nothing again.
    await new Promise((r) => setTimeout(r, 4500));
    const { shown, played } = await alerts();
    const count = (body) => shown.filter((n) => n.body === body).length;
    assert.equal(count('登录已失效，请更新该账户的 Cookie'), 1, JSON.stringify(shown));
    assert.equal(count('任务列表长时间无回复，认领已停滞'), 1, JSON.stringify(shown));
    assert.ok(shown.every((n) => n.title === WORKER.name), 'titled after the account');
    // Nothing was claimed: the login's poll and the stall's poll are the two with alerts.
    assert.equal(played.length, 2, `one sound per poll with alerts: ${JSON.stringify(shown)}`);

    // The sound the page plays is its own file, and the page's policy lets it load.
    const sound = await page.evaluate(async (src) => {
      const response = await fetch(src);
      const audio = new Audio(src);
      const loaded = await new Promise((done) => {
        audio.addEventListener('loadedmetadata', () => done(true), { once: true });
        audio.addEventListener('error', () => done(false), { once: true });
        audio.load();
      });
      return { type: response.headers.get('content-type'), sameOrigin: new URL(src).origin === location.origin, loaded };
    }, played[0]);
    assert.deepEqual(sound, { type: 'audio/wav', sameOrigin: true, loaded: true });
  });

  test('wire contract: the health reply is what the page expects', { timeout: TEST_TIMEOUT_MS }, async () => {
    const { TASK_HEALTH_LIST_RESPONSE, wireMismatches } = await loadWireShapes();
    assert.ok(healthReplies.length > 0, 'the page asked for the tasks health');
    for (const reply of healthReplies) assert.deepEqual(wireMismatches(TASK_HEALTH_LIST_RESPONSE, reply), []);
    const last = healthReplies.at(-1);
    assert.equal(last.Tasks.length, 1);
    assert.equal(last.Tasks[0].LoginExpired, true);
    assert.ok(last.Tasks[0].Refused > 0);
    assert.equal(last.Tasks[0].StallAfterMs, 30_000);
    assert.ok(!JSON.stringify(healthReplies).includes(WORKER.secret), 'no cookie in a health reply');
  });
});
