// Renders the built page in headless Chromium against a fake backend and saves
// light and dark screenshots to artifacts/screenshots/ for a visual check.
// Run after `npm run build`: node scripts/screenshots.mjs
import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = resolve(here, '../dist');
const outDir = resolve(here, '../../artifacts/screenshots');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

function serve() {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// Runs in the page before its own script, as the window's bridge script would.
function fakeBridge() {
  const labels = {
    errno: 0,
    errmsg: '',
    data: {
      filter: [
        {
          id: 'step',
          name: '学段',
          type: 'radio',
          list: [
            { id: 1, name: '小学' },
            { id: 2, name: '初中' },
            { id: 3, name: '高中' },
          ],
        },
        {
          id: 'subject',
          name: '学科',
          type: 'radio',
          list: [
            { id: 11, name: '数学' },
            { id: 12, name: '语文' },
          ],
        },
        {
          id: 'clueType',
          name: '类型',
          type: 'radio',
          list: [
            { id: 21, name: '试题' },
            { id: 22, name: '试卷' },
          ],
        },
      ],
    },
  };
  const tasks = [
    {
      id: 'task_张老师_1714523400000000000',
      accountName: '张老师',
      status: { IsActive: true, SuccessfulClaims: 7, LastError: '', ActiveTasks: 1, AttemptCount: 12 },
      createdAt: '2024-05-01T08:30:00+08:00',
    },
    {
      id: 'task_李老师_1714523500000000000',
      accountName: '李老师',
      status: {
        IsActive: false,
        SuccessfulClaims: 10,
        LastError: '认领失败: 任务已被他人领取',
        ActiveTasks: 0,
        AttemptCount: 30,
      },
      createdAt: '2024-05-01T08:31:40+08:00',
    },
  ];
  window.localStorage.setItem(
    'savedAccounts',
    JSON.stringify([
      { id: 'acc_1714523000000', name: '张老师', cookie: 'BDUSS=fake-one', userId: '' },
      { id: 'acc_1714523100000', name: '李老师', cookie: 'BDUSS=fake-two', userId: '' },
    ]),
  );
  window.localStorage.setItem('selectedAccount', 'acc_1714523000000');
  window.localStorage.setItem('selectedTaskType', 'producetask');
  window.localStorage.setItem('clueStartTime', '2024-05-01T00:00');
  window.localStorage.setItem('clueEndTime', '2024-05-01T23:59');
  const reply = (v) => new Promise((ok) => setTimeout(() => ok(v), 30));
  // A morning's history: claims, a refusal and a failure, and the last 24 hours up to now.
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  const at = (minutesAgo) => {
    const t = new Date(now.getTime() - minutesAgo * 60_000);
    return `${today}T${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}+08:00`;
  };
  const historyRow = (id, account, name, outcome, extra = {}) => ({
    ID: id,
    SentAt: at(id * 7),
    Account: account,
    TaskID: `task_${account}_1`,
    TaskType: 'producetask',
    ItemID: String(880000 + id),
    ItemName: name,
    Stage: '高中',
    Subject: '数学',
    PublishTime: '',
    Outcome: outcome,
    SuccessCount: outcome === 'claimed' ? 1 : 0,
    Message: '',
    LatencyMs: 30 + id * 3.3,
    ...extra,
  });
  const historyRows = [
    historyRow(1, '张老师', '二次函数综合讲解', 'claimed'),
    historyRow(2, '李老师', '几何证明专项', 'refused', { Message: '任务已被他人领取' }),
    historyRow(3, '张老师', '函数单调性', 'claimed'),
    historyRow(4, '张老师', '三角函数图像', 'failed', { Message: 'HTTP error! status: 503' }),
    historyRow(5, '李老师', '立体几何初步', 'claimed'),
  ];
  const hours = Array.from({ length: 24 }, (_, i) => ({
    Start: new Date(now.getTime() - (23 - i) * 3_600_000).toISOString(),
    ItemsClaimed: [0, 0, 1, 3, 2, 0, 5, 4, 2, 1][i % 10],
  }));
  const days = [
    {
      Day: today,
      Account: '张老师',
      ItemsClaimed: 7,
      Claimed: 7,
      Refused: 2,
      Failed: 1,
      MedianLatencyMs: 41.2,
      P90LatencyMs: 88.9,
      MedianPublishToClaimSeconds: 14.5,
    },
    {
      Day: today,
      Account: '李老师',
      ItemsClaimed: 3,
      Claimed: 3,
      Refused: 4,
      Failed: 0,
      MedianLatencyMs: 52.7,
      P90LatencyMs: 120.4,
      MedianPublishToClaimSeconds: null,
    },
  ];
  window.quorvane = {
    App: {
      GetUserInfo: (cookie) =>
        reply({
          errno: 0,
          errmsg: '',
          data: { userName: cookie.endsWith('two') ? '李老师' : '张老师', avatar: '', roleLinks: [], roleNames: [] },
        }),
      GetTaskLabels: () => reply(labels),
      StartAccountTask: () =>
        reply({ success: true, message: '自动认领任务已启动', taskId: 'task_张老师_1714523400000000000' }),
      GetAllTasksStatus: () => reply({ success: true, message: '任务列表获取成功', tasks }),
      StopTask: () => reply({ success: true, message: '自动认领任务已停止' }),
      StopAllTasks: () => reply({ success: true, message: '已停止 2 个任务' }),
      RemoveTask: () => reply({ success: true, message: '任务已移除' }),
      GetClaimHistory: () => reply({ Success: true, Message: '', Rows: historyRows, Total: 47, StoreError: '' }),
      GetClaimStats: () => reply({ Success: true, Message: '', Days: days, Hours: hours, StoreError: '' }),
      ExportClaimHistory: () => reply({ Success: true, Message: '', FileName: 'claim-history.csv', Csv: '' }),
    },
    openExternal: () => {},
  };
}

async function shoot(url, scheme) {
  // A fresh profile each time, so nothing stored by an earlier run leaks in.
  const profile = await mkdtemp(join(tmpdir(), 'quorvane-shots-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    viewport: { width: 1024, height: 768 },
    colorScheme: scheme,
  });
  try {
    await capture(context, url, scheme);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

async function capture(context, url, scheme) {
  const page = await context.newPage();
  page.on('console', (m) => m.type() === 'error' && console.error(`[${scheme}] console:`, m.text()));
  page.on('pageerror', (e) => console.error(`[${scheme}] page error:`, e.message));
  await page.addInitScript(fakeBridge);
  await page.goto(url);
  await page.getByText('学段', { exact: true }).waitFor();
  // What a worker sees in a 1024x768 window, without scrolling (the full-page shots show everything).
  await page.screenshot({ path: join(outDir, `viewport-${scheme}.png`) });

  for (const [box, words] of [
    ['包含关键词', ['函数', '几何']],
    ['排除关键词', ['作文']],
  ]) {
    for (const w of words) {
      await page.getByRole('textbox', { name: box }).fill(w);
      await page.getByRole('textbox', { name: box }).press('Enter');
    }
  }
  await page.getByRole('button', { name: /启动自动认领/ }).click();
  await page.getByText('运行中的任务').waitFor({ timeout: 5000 });
  await page.screenshot({ path: join(outDir, `page-${scheme}-notice.png`), fullPage: true });
  // The new card brought into view in the same window, once the listing has it.
  await page.waitForTimeout(2500);
  await page.screenshot({ path: join(outDir, `viewport-${scheme}-started.png`) });
  await page.waitForTimeout(1700);
  await page.screenshot({ path: join(outDir, `page-${scheme}.png`), fullPage: true });

  // The history section as it sits below the tasks in the same window.
  const history = page.getByRole('region', { name: '认领历史' });
  await history.locator('canvas').waitFor();
  await history.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(outDir, `history-${scheme}.png`) });
  await page.evaluate(() => window.scrollTo(0, 0));

  await page.getByRole('button', { name: /张老师|选择账户/ }).click();
  await page.screenshot({ path: join(outDir, `accounts-${scheme}.png`) });
  await page.mouse.click(5, 5);

  await page.getByRole('button', { name: '+ 添加账户' }).click();
  await page.getByPlaceholder('请粘贴你的百度教育Cookie...✨').fill('BDUSS=fake-two');
  await page.getByText('验证成功！').waitFor();
  await page.screenshot({ path: join(outDir, `dialog-${scheme}.png`) });
  await page.getByRole('button', { name: /取消/ }).click();

  await page.getByRole('button', { name: '导出设置' }).click();
  await page.screenshot({ path: join(outDir, `export-${scheme}.png`), animations: 'disabled' });
  await page.getByRole('button', { name: '取消' }).click();

  // A file as "导出设置" writes it without a passphrase, differing in a few settings.
  const file = {
    format: 'quorvane-settings',
    version: 1,
    claim: {
      taskType: 'producetask',
      limitText: '30',
      intervalText: '500',
      intervalUnit: 'milliseconds',
      windowStart: '2024-05-01T00:00',
      windowEnd: '2024-05-01T23:59',
      includeKeywords: ['函数'],
      excludeKeywords: [],
    },
    choices: { step: '初中', subject: '数学', clueType: '试题' },
    accounts: [{ name: '张老师' }, { name: '王老师' }],
  };
  await page.getByLabel('选择设置文件').setInputFiles({
    name: 'quorvane-settings.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify(file)),
  });
  await page.screenshot({ path: join(outDir, `import-${scheme}.png`), animations: 'disabled' });
  await page.getByRole('button', { name: '读取' }).click();
  await page.getByText('导入将做以下更改:').waitFor();
  await page.screenshot({ path: join(outDir, `import-preview-${scheme}.png`), animations: 'disabled' });
}

const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/`;
await mkdir(outDir, { recursive: true });
try {
  for (const scheme of ['light', 'dark']) await shoot(url, scheme);
  console.log(`screenshots written to ${outDir}`);
} finally {
  server.close();
}
