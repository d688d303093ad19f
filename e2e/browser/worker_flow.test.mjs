// A worker's session in a real browser: the built page served by the dev bridge server, the real
// backend behind it, and the fake platform over HTTPS behind that. Nothing in between is mocked.
// The tests run in order and share one browser tab, as one worker's morning would.
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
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

// Generous: the machine may be busy with builds of other work.
const WAIT_MS = 20_000;
const eventually = (check, what, timeout = WAIT_MS) => eventuallyWithin(check, what, timeout);
const TEST_TIMEOUT_MS = 120_000;

const AVATAR =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40"><circle cx="20" cy="20" r="20" fill="#6d5dfc"/>' +
      '<circle cx="20" cy="15" r="7" fill="#fff"/><path d="M7 34a13 11 0 0 1 26 0z" fill="#fff"/></svg>',
  );
// Each secret carries SECRET-COOKIE, the marker scripts/scan-secrets looks for
// (tests/secrets/test_cookies.txt).
const JIA = { cookie: 'BDUSS=SECRET-COOKIE-jia-7f3a2c; STOKEN=e2e-s1', secret: 'SECRET-COOKIE-jia-7f3a2c', name: '教研员甲' };
const JIA_AGAIN = { cookie: 'BDUSS=SECRET-COOKIE-jia-second-91d0', secret: 'SECRET-COOKIE-jia-second-91d0' };
const YI = { cookie: 'BDUSS=SECRET-COOKIE-yi-55c1b8', secret: 'SECRET-COOKIE-yi-55c1b8', name: '教研员乙' };
const UNKNOWN_COOKIE = 'BDUSS=SECRET-COOKIE-expired-0000';
const SECRETS = [JIA.secret, JIA_AGAIN.secret, YI.secret];

const group = (id, name, entries) => ({
  id,
  name,
  type: 'radio',
  list: entries.map(([entryId, entryName]) => ({ id: entryId, name: entryName })),
});
const AUDIT_LABELS = [
  group('step', '学段', [[1, '小学'], [2, '初中']]),
  group('subject', '学科', [[2, '数学'], [1, '语文']]),
  group('clueType', '类型', [[1, '单题'], [2, '试卷']]),
];
const PRODUCE_LABELS = [
  group('step', '学段', [[3, '高中']]),
  group('subject', '学科', [[4, '物理']]),
  group('clueType', '类型', [[3, '讲解视频']]),
];

// Listed for the first entries of the audit labels (小学, 数学, 单题) unless said otherwise.
const auditItem = (taskID, brief, extra = {}) => ({
  taskID,
  clueID: taskID + 500000,
  brief,
  step: 1,
  subject: 2,
  clueType: 1,
  stepName: '小学',
  subjectName: '数学',
  clueTypeName: '单题',
  dispatchTime: '2024-05-01 08:30:00',
  ...extra,
});
// Include "函数", exclude "期末".
const MATCHING_FIRST = [auditItem(8101, '一次函数图像'), auditItem(8102, '二次函数最值')];
const MATCHING_LATER = [auditItem(8103, '反比例函数'), auditItem(8104, '函数单调性'), auditItem(8105, '指数函数')];
const NOT_MATCHING = [
  auditItem(8201, '函数期末复习卷'),
  auditItem(8202, '几何证明'),
  auditItem(8203, '三角形面积'),
  // Matches the keywords but not the chosen subject, so the platform never lists it.
  auditItem(8301, '函数概念', { subject: 1, subjectName: '语文' }),
];
const MATCHING_IDS = new Set([...MATCHING_FIRST, ...MATCHING_LATER].map((i) => i.taskID));

function assertOklch(colour, expected, what) {
  const parts = /^oklch\(([\d.]+)%? ([\d.]+) ([\d.]+)\)$/.exec(colour ?? '');
  assert.ok(parts, `${what}: ${colour} is not an OKLCH colour`);
  const actual = parts.slice(1).map(Number);
  const close = actual.every((v, i) => Math.abs(v - expected[i]) <= (i === 2 ? 0.5 : 0.002));
  assert.ok(close, `${what}: ${colour}, expected oklch(${expected.join(' ')})`);
}

// The theme's text lightness with no chroma at all (a hue may or may not be kept).
function assertAchromatic(colour, lightness, what) {
  const parts = /^oklch\(([\d.]+)%? ([\d.]+) (?:[\d.]+|none)\)$/.exec(colour ?? '');
  assert.ok(parts, `${what}: ${colour} is not an OKLCH colour`);
  assert.ok(Math.abs(Number(parts[1]) - lightness) <= 0.002 && Number(parts[2]) === 0, `${what}: ${colour}, expected oklch(${lightness} 0 …)`);
}

const visible = (locator, timeout = WAIT_MS) => locator.waitFor({ state: 'visible', timeout });
const gone = (locator, timeout = WAIT_MS) => locator.waitFor({ state: 'detached', timeout });

describe('a worker in the browser', () => {
  let work;
  let platform;
  let devserver;
  let browser;
  let context;
  let page;
  const statusCalls = []; // times of GetAllTasksStatus calls, from the bridge's requests
  let listedTasks = []; // the tasks of the latest GetAllTasksStatus reply

  const notices = () => page.evaluate(() => window.__quorvaneNotices.slice());
  async function noticeShown(text, kind, since = 0) {
    return eventually(async () => {
      const list = await notices();
      return list.slice(since).find((n) => n.text === text && n.kinds.includes(`alert-${kind}`));
    }, `the ${kind} notice "${text}"`);
  }

  // Key states in both themes; the dialog's cookie box is masked so no cookie is ever pictured.
  async function screenshot(name, mask = []) {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifactsDir, `${name}-${scheme}.png`), fullPage: true, mask, maskColor: '#8a8f98', animations: 'disabled' });
    }
    await page.emulateMedia({ colorScheme: 'light' });
  }

  const dialog = () => page.getByRole('dialog');
  const cookieBox = () => page.getByPlaceholder('请粘贴你的百度教育Cookie...✨');
  const picker = () => page.locator('[aria-haspopup="listbox"]');
  const panel = () => page.getByRole('region', { name: '运行中的任务' });
  const card = (accountName) => panel().locator('.card').filter({ hasText: accountName });
  const startButton = () => page.getByRole('button', { name: /启动自动认领/ });
  const optionsOf = (select) => page.locator(select).locator('option').allTextContents();

  async function chooseAccount(name) {
    await picker().click();
    await page.getByRole('option').filter({ hasText: name }).locator('span').click();
    await eventually(async () => (await picker().textContent()) === name, `account ${name} selected`);
    await visible(page.getByText(`👤 ${name}`, { exact: true }));
  }

  async function pasteCookie(text) {
    await visible(dialog());
    await cookieBox().fill(text);
  }

  async function startTask(expectedCards) {
    const since = (await notices()).length;
    await eventually(() => startButton().isEnabled(), 'the start button to be enabled');
    await startButton().click();
    await noticeShown('任务启动成功: 自动认领任务已启动', 'success', since);
    await eventually(async () => (await panel().locator('.card').count()) === expectedCards, `${expectedCards} cards`);
  }

  before(async () => {
    work = await scratchDir();
    platform = await startFakePlatform(work);
    await platform.addUser(JIA.cookie, { userName: JIA.name, avatar: AVATAR, roleNames: ['审核员'], roleLinks: [] });
    await platform.addUser(JIA_AGAIN.cookie, { userName: JIA.name, avatar: '', roleNames: [], roleLinks: [] });
    await platform.addUser(YI.cookie, { userName: YI.name, avatar: '', roleNames: ['审核员'], roleLinks: [] });
    await platform.setLabels('audittask', AUDIT_LABELS);
    await platform.setLabels('producetask', PRODUCE_LABELS);
    // A history in the scratch folder, so the claims of this session are kept and shown.
    devserver = await startDevServer(platform, ['--history-file', join(work, 'history.sqlite3')]);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1024, height: 900 }, colorScheme: 'light', locale: 'zh-CN' });
    await context.addInitScript(recordNotices);
    page = await context.newPage();
    page.on('request', (request) => {
      if (request.url().endsWith('/bridge/GetAllTasksStatus')) statusCalls.push(Date.now());
    });
    page.on('response', async (response) => {
      if (!response.url().endsWith('/bridge/GetAllTasksStatus')) return;
      const reply = await response.json().catch(() => null);
      if (Array.isArray(reply?.ok?.tasks)) listedTasks = reply.ok.tasks;
    });
  });

  after(async () => {
    await context?.close();
    await browser?.close();
    const stopped = await Promise.all([devserver?.program.stop(), platform?.program.stop()]);
    if (work) await rm(work, { recursive: true, force: true });
    // Checked after everything is down, so a failure here never leaves a process behind.
    if (devserver) {
      assert.deepEqual(stopped[0], { code: 0, signal: null }, 'the dev server stops cleanly on SIGTERM');
      const output = devserver.program.stdout + devserver.program.stderr;
      for (const secret of SECRETS) {
        assert.ok(!output.includes(secret), 'the dev server output holds no login cookie');
      }
    }
    if (platform) assert.deepEqual(stopped[1], { code: 0, signal: null }, 'the fake platform stops cleanly');
  });

  test('adds an account from a pasted cookie, refuses the same user twice and a bad cookie', { timeout: TEST_TIMEOUT_MS }, async () => {
    await page.goto(devserver.url);
    await visible(page.getByRole('heading', { name: '任务自动认领系统' }));
    assert.equal(new URL(page.url()).hash, '', 'the token leaves the address bar');
    assert.equal(await picker().textContent(), '选择账户');
    await screenshot('01-empty');

    await page.getByRole('button', { name: '+ 添加账户' }).click();
    await pasteCookie(`  \n\t${JIA.cookie} \n `);
    assert.equal(await cookieBox().inputValue(), JIA.cookie, 'the box shows the cookie trimmed');
    await visible(dialog().getByText('✓ 验证成功', { exact: true }));
    await visible(dialog().getByText('验证成功！', { exact: true }));
    await visible(dialog().getByText(`用户: ${JIA.name}`, { exact: true }));
    await visible(dialog().getByRole('img', { name: 'avatar' }));
    const confirm = dialog().getByRole('button', { name: '添加账户', exact: true });
    assert.ok(await confirm.isEnabled(), 'confirm is enabled once verified');
    await screenshot('02-dialog-verified', [cookieBox()]);

    let since = (await notices()).length;
    await confirm.click();
    await noticeShown('账户添加成功', 'success', since);
    await gone(dialog());
    assert.equal(await picker().textContent(), JIA.name, 'the account is named after the profile');
    await visible(page.getByText(`👤 ${JIA.name}`, { exact: true }));

    // The same user again, under another cookie.
    await page.getByRole('button', { name: '+ 添加账户' }).click();
    await pasteCookie(JIA_AGAIN.cookie);
    await visible(dialog().getByText('✓ 验证成功', { exact: true }));
    since = (await notices()).length;
    await confirm.click();
    await noticeShown(`账户 "${JIA.name}" 已存在`, 'error', since);
    assert.ok(await dialog().isVisible(), 'the dialog stays open after the refusal');

    // A cookie the platform does not know.
    await pasteCookie(UNKNOWN_COOKIE);
    await visible(dialog().getByText('✗ 验证失败', { exact: true }));
    await visible(dialog().getByText('验证失败', { exact: true }));
    await visible(dialog().getByText('无法获取用户信息，请检查Cookie是否正确', { exact: true }));
    assert.ok(await confirm.isDisabled(), 'confirm stays disabled for a failed verification');
    await screenshot('03-dialog-failed', [cookieBox()]);
    await dialog().getByRole('button', { name: '取消' }).click();
    await gone(dialog());

    await page.getByRole('button', { name: '+ 添加账户' }).click();
    await pasteCookie(YI.cookie);
    await visible(dialog().getByText(`用户: ${YI.name}`, { exact: true }));
    since = (await notices()).length;
    await confirm.click();
    await noticeShown('账户添加成功', 'success', since);
    await visible(page.getByText(`👤 ${YI.name}`, { exact: true }));

    await picker().click();
    const rows = await page.getByRole('option').locator('span').allTextContents();
    assert.deepEqual(rows, [JIA.name, YI.name], 'the book holds each user once, in the order added');
    await screenshot('04-accounts-added');
    await page.getByRole('heading', { name: '任务自动认领系统' }).click();
    await gone(page.getByRole('listbox'));
  });

  test('loads the labels for the account and reloads them when the task type changes', { timeout: TEST_TIMEOUT_MS }, async () => {
    await eventually(async () => (await optionsOf('#label-step')).length > 0, 'label selects');
    assert.deepEqual(await optionsOf('#label-step'), ['小学', '初中']);
    assert.deepEqual(await optionsOf('#label-subject'), ['数学', '语文']);
    assert.deepEqual(await optionsOf('#label-clueType'), ['单题', '试卷']);
    assert.equal(await page.getByText('📅 发布时间过滤').count(), 0, 'no production window for 审核');

    await page.locator('#task-type').selectOption('producetask');
    await eventually(async () => (await optionsOf('#label-step')).join() === '高中', 'production labels');
    assert.deepEqual(await optionsOf('#label-subject'), ['物理']);
    assert.deepEqual(await optionsOf('#label-clueType'), ['讲解视频']);
    await visible(page.getByText('📅 发布时间过滤'));
    await visible(page.getByRole('button', { name: '重置为今天' }));
    await screenshot('05-production-settings');

    await page.locator('#task-type').selectOption('audittask');
    await eventually(async () => (await optionsOf('#label-step')).join() === '小学,初中', 'audit labels again');
    await gone(page.getByText('📅 发布时间过滤'));
  });

  test('starts a filtered task that claims matching items up to its limit', { timeout: TEST_TIMEOUT_MS }, async () => {
    await platform.addItems('audittask', [...MATCHING_FIRST, ...NOT_MATCHING]);
    await chooseAccount(JIA.name);

    const include = page.getByRole('textbox', { name: '包含关键词' });
    await include.fill('函数');
    await include.press('Enter');
    const exclude = page.getByRole('textbox', { name: '排除关键词' });
    await exclude.fill('期末');
    await page.locator('.join', { has: exclude }).getByRole('button', { name: '添加' }).click();
    await page.getByLabel('认领上限：').fill('3');
    await visible(page.getByText('任务类型: 审核 | 上限: 3个 | 间隔: 1秒', { exact: true }));
    await visible(page.getByText('包含: 函数 排除: 期末', { exact: true }));

    // Page-side times of the start's notice and of the first card, to see the poll's delay.
    await page.evaluate(() => {
      const seen = {};
      Object.defineProperty(window, '__startTimeline', { value: seen, configurable: true });
      new MutationObserver(() => {
        const now = performance.now();
        const spans = [...document.querySelectorAll('.toast .alert-success span')];
        if (seen.notice === undefined && spans.some((s) => s.textContent.startsWith('任务启动成功'))) seen.notice = now;
        if (seen.card === undefined && document.querySelector('section .card')) seen.card = now;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await startTask(1);
    const timeline = await page.evaluate(() => ({ ...window.__startTimeline }));
    const delay = timeline.card - timeline.notice;
    assert.ok(delay >= 1500 && delay <= 10_000, `the card comes with the first poll about 2 s after the start (${Math.round(delay)} ms)`);

    const task = card(JIA.name);
    await eventually(async () => (await task.textContent()).includes('成功认领: 2'), 'two claims counted');
    assert.ok((await task.textContent()).includes('运行中'), 'running while under its limit');
    assert.ok(await task.getByRole('button', { name: '停止', exact: true }).isEnabled());
    const listed = listedTasks.find((t) => t.accountName === JIA.name);
    assert.ok(listed, 'the backend lists the task under the account name');
    assert.equal(await task.locator('.card-title').textContent(), JIA.name);
    assert.ok((await task.textContent()).includes(`任务ID: ${[...listed.id].slice(0, 8).join('')}...`));
    await screenshot('06-task-running');

    await platform.addItems('audittask', MATCHING_LATER);
    await eventually(async () => (await task.textContent()).includes('已停止'), 'the task stopped at its limit');
    assert.ok((await task.textContent()).includes('成功认领: 3'));
    assert.ok(await task.getByRole('button', { name: '停止', exact: true }).isDisabled(), '停止 is disabled once stopped');
    await screenshot('07-task-stopped-at-limit');

    const claims = (await platform.claims()).filter((c) => c.taskType === 'audittask');
    assert.equal(claims.length, 3, 'no more claims than the limit');
    assert.ok(claims.every((c) => c.cookie === JIA.cookie), "every claim carries the account's cookie");
    const ids = claims.map((c) => c.id);
    assert.equal(new Set(ids).size, 3, `each item claimed once: ${ids}`);
    assert.ok(ids.every((id) => MATCHING_IDS.has(id)), `only matching items claimed: ${ids}`);
    assert.ok(ids.includes(8101) && ids.includes(8102), `the first matching items claimed: ${ids}`);
  });

  test('keeps each claim in the history section and exports it as a CSV download', { timeout: TEST_TIMEOUT_MS }, async () => {
    const history = page.getByRole('region', { name: '认领历史' });
    const rows = history.getByRole('table', { name: '认领记录' }).locator('tbody tr');
    // The section asks again with every task poll; the three claims of the task above arrive.
    await eventually(async () => (await rows.count()) === 3, 'three claims in the history');
    const texts = await rows.allTextContents();
    assert.ok(texts.every((t) => t.includes(JIA.name) && t.includes('已认领') && t.includes('1 条')), texts.join(' | '));
    for (const id of [8101, 8102]) assert.ok(texts.some((t) => t.includes(String(id))), `item ${id} in the history`);
    assert.ok(texts.some((t) => t.includes('一次函数图像') && t.includes('小学 / 数学')), 'the item name, stage and subject as listed');
    const todayClaimed = history.getByText('今日认领条数', { exact: true }).locator('xpath=following-sibling::div[1]');
    assert.equal(await todayClaimed.textContent(), '3');
    await visible(history.getByRole('img', { name: '近 24 小时每小时认领条数，共 3 条' }));
    await visible(history.locator('canvas'));
    const speed = history.getByRole('table', { name: '认领速度' }).locator('tbody tr');
    assert.equal(await speed.count(), 1, 'one day of one account');
    await history.scrollIntoViewIfNeeded();
    await screenshot('06b-history');

    // A filter on an outcome no claim had leaves the table empty and says that nothing matches.
    await history.getByLabel('结果').selectOption('refused');
    await visible(history.getByText('没有符合条件的记录', { exact: true }));
    await history.getByLabel('结果').selectOption('');
    await eventually(async () => (await rows.count()) === 3, 'the rows back without the filter');

    // No save dialog in a browser: the export is a download under the backend's file name.
    const [download] = await Promise.all([page.waitForEvent('download'), history.getByRole('button', { name: '导出 CSV' }).click()]);
    assert.match(download.suggestedFilename(), /\.csv$/);
    const csv = await readFile(await download.path(), 'utf8');
    const lines = csv.replace(/^\uFEFF/, '').trim().split(/\r?\n/);
    assert.equal(lines.length, 4, `a header and three rows: ${lines.length}`);
    for (const id of [8101, 8102]) assert.ok(csv.includes(String(id)), `item ${id} in the CSV`);
    for (const secret of SECRETS) assert.ok(!csv.includes(secret), 'the CSV holds no login cookie');
  });

  test('stops one task, then all of them', { timeout: TEST_TIMEOUT_MS }, async () => {
    await chooseAccount(YI.name);
    await startTask(2);
    const yiTask = card(YI.name);
    // The two matching items left go to this account, which stays under its limit.
    await eventually(async () => (await yiTask.textContent()).includes('成功认领: 2'), 'the second task claims what is left');
    assert.ok((await yiTask.textContent()).includes('运行中'));
    await screenshot('08-two-tasks');

    let since = (await notices()).length;
    await yiTask.getByRole('button', { name: '停止', exact: true }).click();
    await noticeShown('任务已停止: 自动认领任务已停止', 'success', since);
    await eventually(async () => (await card(YI.name).count()) === 0, 'the stopped task to leave the list');
    assert.equal(await card(JIA.name).count(), 1, 'the task stopped at its limit stays listed');

    since = (await notices()).length;
    await page.getByRole('button', { name: '停止所有任务' }).click();
    await noticeShown('已停止所有任务: 已停止 1 个任务', 'success', since);
    await gone(panel());

    const callsAfterStop = statusCalls.length;
    await new Promise((r) => setTimeout(r, 4500)); // two poll periods: the poll must have ended
    assert.equal(statusCalls.length, callsAfterStop, 'no task-list refresh after stopping all');
    assert.equal(await panel().count(), 0);

    const claims = (await platform.claims()).filter((c) => c.taskType === 'audittask');
    const byJia = claims.filter((c) => c.cookie === JIA.cookie);
    const byYi = claims.filter((c) => c.cookie === YI.cookie);
    assert.equal(byJia.length, 3, 'the first task never went past its limit');
    assert.equal(byYi.length, 2);
    assert.equal(claims.length, 5, 'every claim made under one of the two accounts');
    assert.deepEqual(new Set(claims.map((c) => c.id)), MATCHING_IDS, 'every matching item claimed exactly once');
  });

  test('clears a task that stopped at its limit with "移除", leaving a running one alone', { timeout: TEST_TIMEOUT_MS }, async () => {
    await chooseAccount(JIA.name);
    await page.getByLabel('认领上限：').fill('1');
    await visible(page.getByText('任务类型: 审核 | 上限: 1个 | 间隔: 1秒', { exact: true }));
    await platform.addItems('audittask', [auditItem(8106, '函数零点')]);
    await startTask(1);
    const task = card(JIA.name);
    await eventually(async () => (await task.textContent()).includes('已停止'), 'the task stopped at its limit of one');
    assert.equal(await panel().getByRole('button', { name: '移除' }).count(), 1, '移除 only on the stopped card');

    // The real backend's reply to the new operation, as the page receives it.
    const listed = listedTasks.find((t) => t.accountName === JIA.name);
    const removal = page.waitForResponse((r) => r.url().endsWith('/bridge/RemoveTask'));
    const since = (await notices()).length;
    await task.getByRole('button', { name: '移除' }).click();
    const reply = await (await removal).json();
    assert.deepEqual(reply, { ok: { success: true, message: '任务已移除', taskId: listed.id } });
    await noticeShown('任务已移除', 'success', since);
    await gone(panel());

    // Leave the session as the tests after this one expect it.
    await page.getByLabel('认领上限：').fill('3');
    await chooseAccount(YI.name);
  });

  test('after a reload the book and the selection return, protected, with the panel hidden', { timeout: TEST_TIMEOUT_MS }, async () => {
    // A task left running in the backend: the reloaded page must not show it until a start.
    await startTask(1);
    await page.reload();
    const statusCallsBefore = statusCalls.length;
    await visible(page.getByRole('heading', { name: '任务自动认领系统' }));
    await eventually(async () => (await picker().textContent()) === YI.name, 'the stored selection');
    await visible(page.getByText(`👤 ${YI.name}`, { exact: true }));
    await picker().click();
    assert.deepEqual(await page.getByRole('option').locator('span').allTextContents(), [JIA.name, YI.name]);
    await page.getByRole('heading', { name: '任务自动认领系统' }).click();

    const stored = await page.evaluate(() => ({
      accounts: localStorage.getItem('savedAccounts'),
      selected: localStorage.getItem('selectedAccount'),
      everything: Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\n'),
    }));
    for (const secret of SECRETS) {
      assert.ok(!stored.everything.includes(secret), 'local storage holds no login cookie in the clear');
    }
    const book = JSON.parse(stored.accounts);
    assert.deepEqual(book.map((a) => a.name), [JIA.name, YI.name]);
    assert.deepEqual(Object.keys(book[0]), ['id', 'name', 'cookie', 'userId']);
    assert.ok(book.every((a) => a.cookie.length > 0), 'each stored cookie is kept, protected');
    assert.equal(stored.selected, book[1].id);

    await new Promise((r) => setTimeout(r, 4500)); // two poll periods
    assert.equal(await panel().count(), 0, 'the panel stays hidden after a reload');
    assert.equal(statusCalls.length, statusCallsBefore, 'no task list is fetched on load');

    await eventually(async () => (await optionsOf('#label-step')).length > 0, 'labels after the reload');
    await startTask(2);
    const since = (await notices()).length;
    await page.getByRole('button', { name: '停止所有任务' }).click();
    await noticeShown('已停止所有任务: 已停止 2 个任务', 'success', since);
    await gone(panel());
  });

  test('shows a platform message with markup literally', { timeout: TEST_TIMEOUT_MS }, async () => {
    const message = '<b>标签</b>服务维护中 <img src=x onerror="window.__injected=1"> &amp; <i>稍后</i>';
    await platform.scriptNext('label', { errno: 40001, errmsg: message, data: null });
    try {
      const since = (await notices()).length;
      await page.locator('#task-type').selectOption('producetask');
      const shown = await noticeShown(`获取标签信息失败: ${message}`, 'error', since);
      assert.equal(shown.elementsInText, 0, 'no element made from the message');
      const onScreen = page.locator('.toast .alert-error span').filter({ hasText: '标签</b>' });
      assert.equal(await onScreen.first().textContent(), `获取标签信息失败: ${message}`);
      await screenshot('09-markup-notice');
      assert.equal(await page.evaluate(() => window.__injected), undefined);
    } finally {
      await platform.clearScripts();
    }
    await page.locator('#task-type').selectOption('audittask');
    await eventually(async () => (await optionsOf('#label-step')).join() === '小学,初中', 'labels back');
  });

  test('follows a dark colour scheme from the first drawing on', { timeout: TEST_TIMEOUT_MS }, async () => {
    const backgroundIn = async (colorScheme) => {
      const other = await browser.newContext({ viewport: { width: 1024, height: 900 }, colorScheme, locale: 'zh-CN' });
      try {
        const fresh = await other.newPage();
        // Sampled as soon as the frame exists, before anything could switch themes later.
        await fresh.addInitScript(() => {
          new MutationObserver((_, observer) => {
            const frame = document.querySelector('#root > div');
            if (!frame) return;
            window.__firstBackground = getComputedStyle(frame).backgroundColor;
            observer.disconnect();
          }).observe(document, { childList: true, subtree: true });
        });
        await fresh.goto(devserver.url);
        await visible(fresh.getByRole('heading', { name: '任务自动认领系统' }));
        const seen = await fresh.evaluate(() => ({
          first: window.__firstBackground,
          now: getComputedStyle(document.querySelector('#root > div')).backgroundColor,
          text: getComputedStyle(document.body).color,
          dateBox: getComputedStyle(document.querySelector('input[type="date"]')).color,
        }));
        if (colorScheme === 'dark') {
          await fresh.screenshot({ path: join(artifactsDir, '10-fresh-page-dark.png'), fullPage: true, animations: 'disabled' });
        }
        return seen;
      } finally {
        await other.close();
      }
    };
    const dark = await backgroundIn('dark');
    const light = await backgroundIn('light');
    // The themes' base-200 (page background) and base-content (text) roles.
    assertOklch(dark.first, [0.2326, 0.014, 253.1], 'dark background from the first drawing');
    assertOklch(dark.now, [0.2326, 0.014, 253.1], 'dark background once settled');
    assertOklch(dark.text, [0.97807, 0.029, 256.847], 'dark theme text');
    assertOklch(light.first, [0.98, 0, 0], 'light background from the first drawing');
    assertOklch(light.text, [0.21, 0.006, 285.885], 'light theme text');
    // WebKit draws a date box's empty fields in a colour made from the box's text colour by moving
    // its HSL lightness alone: any chroma there (the dark text's faint blue) comes out saturated.
    assertAchromatic(dark.dateBox, 0.97807, 'dark theme date box');
    assertAchromatic(light.dateBox, 0.21, 'light theme date box');
  });

  // One per operation: the real backend's reply, as the page's bridge hands it over,
  // against the page's type for it. A key the page expects and never gets, or one the
  // backend sends that the page does not know, fails here rather than in a worker's hands.
  describe('wire contract', () => {
    let shapes;
    const call = (operation, ...args) =>
      page.evaluate(([op, a]) => window.quorvane.App[op](...a), [operation, args]);
    const config = () => ({
      ServerBaseURL: '',
      Cookie: JIA.cookie,
      TaskType: 'audittask',
      ClaimLimit: 10,
      Interval: 1,
      MaxPages: 1,
      ConcurrentClaims: 1,
      StepID: 1,
      SubjectID: 2,
      ClueTypeID: 1,
      IncludeKeywords: [],
      ExcludeKeywords: [],
      StartTime: '',
      EndTime: '',
      TaskLabel: JIA.name,
    });
    const holds = (shape, reply, what) => {
      assert.deepEqual(shapes.wireMismatches(shape, reply), [], `${what} fits the page's type`);
    };
    let taskId = '';

    before(async () => {
      shapes = await loadWireShapes();
    });

    test('GetUserInfo', { timeout: TEST_TIMEOUT_MS }, async () => {
      holds(shapes.USER_INFO_REPLY, await call('GetUserInfo', JIA.cookie), 'a known user');
      holds(shapes.USER_INFO_REPLY, await call('GetUserInfo', UNKNOWN_COOKIE), 'an unknown cookie');
    });

    test('GetTaskLabels', { timeout: TEST_TIMEOUT_MS }, async () => {
      holds(shapes.LABEL_REPLY, await call('GetTaskLabels', 'audittask', JIA.cookie), 'audit labels');
      holds(shapes.LABEL_REPLY, await call('GetTaskLabels', 'producetask', JIA.cookie), 'produce labels');
    });

    test('StartAccountTask', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('StartAccountTask', config());
      holds(shapes.MULTI_TASK_RESPONSE, reply, 'a start');
      assert.equal(reply.success, true);
      taskId = reply.taskId;
    });

    test('GetAllTasksStatus', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('GetAllTasksStatus');
      assert.ok(reply.tasks.length > 0, 'a listing with a task in it');
      holds(shapes.MULTI_TASK_LIST_RESPONSE, reply, 'a listing');
    });

    test('StopTask', { timeout: TEST_TIMEOUT_MS }, async () => {
      holds(shapes.MULTI_TASK_RESPONSE, await call('StopTask', taskId), 'a stop');
      holds(shapes.MULTI_TASK_RESPONSE, await call('StopTask', 'task_unknown'), 'a stop of no task');
    });

    test('RemoveTask', { timeout: TEST_TIMEOUT_MS }, async () => {
      holds(shapes.MULTI_TASK_RESPONSE, await call('RemoveTask', taskId), 'a removal');
      holds(shapes.MULTI_TASK_RESPONSE, await call('RemoveTask', 'task_unknown'), 'a removal of no task');
    });

    test('GetClaimHistory', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('GetClaimHistory', { Limit: 2 });
      assert.equal(reply.Success, true);
      assert.equal(reply.Rows.length, 2, 'a page of the history kept so far');
      holds(shapes.CLAIM_HISTORY_REPLY, reply, 'a page of history');
      holds(shapes.CLAIM_HISTORY_REPLY, await call('GetClaimHistory', { Outcome: 'failed', Account: '无此账户' }), 'an empty page');
    });

    test('GetClaimStats', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('GetClaimStats', {});
      assert.ok(reply.Days.length > 0 && reply.Hours.length === 24, 'days and the last 24 hours');
      holds(shapes.CLAIM_STATS_REPLY, reply, 'the figures');
    });

    test('ExportClaimHistory', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('ExportClaimHistory', { Outcome: 'claimed' });
      assert.equal(reply.Success, true);
      holds(shapes.CLAIM_HISTORY_EXPORT, reply, 'an export');
    });

    test('GetClaimHistoryFile', { timeout: TEST_TIMEOUT_MS }, async () => {
      const reply = await call('GetClaimHistoryFile');
      assert.equal(reply.Success, true);
      holds(shapes.CLAIM_HISTORY_FILE_REPLY, reply, 'the history file');
    });

    test('StopAllTasks', { timeout: TEST_TIMEOUT_MS }, async () => {
      holds(shapes.MULTI_TASK_RESPONSE, await call('StopAllTasks'), 'a stop of all');
      holds(shapes.MULTI_TASK_LIST_RESPONSE, await call('GetAllTasksStatus'), 'an empty listing');
    });
  });
});
