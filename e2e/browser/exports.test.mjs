// The page's two exports in a real browser, saved through the dev server's stand-in for the
// window's save dialog (--save-dir): the notices speak only of files that exist, under the names
// they were written as.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { eventuallyWithin, launchBrowser, recordNotices, scratchDir, startDevServer, startFakePlatform } from './harness.mjs';

const WAIT_MS = 20_000;
const TEST_TIMEOUT_MS = 60_000;

describe('exports saved through saveFileAs', () => {
  let work;
  let saved;
  let platform;
  let devserver;
  let browser;
  let page;

  const notices = () => page.evaluate(() => window.__quorvaneNotices.map((n) => n.text));

  before(async () => {
    work = await scratchDir();
    saved = join(work, 'saved');
    await mkdir(saved);
    platform = await startFakePlatform(work);
    devserver = await startDevServer(platform, ['--history-file', join(work, 'history.sqlite3'), '--save-dir', saved]);
    browser = await launchBrowser();
    const context = await browser.newContext({ locale: 'zh-CN' });
    await context.addInitScript(recordNotices);
    page = await context.newPage();
    await page.goto(devserver.url);
  });

  after(async () => {
    await browser?.close();
    const stopped = await Promise.all([devserver?.program.stop(), platform?.program.stop()]);
    if (work) await rm(work, { recursive: true, force: true });
    if (devserver) assert.deepEqual(stopped[0], { code: 0, signal: null }, 'the dev server stops cleanly');
  });

  test('"导出设置" says it is saved once the file is in the folder, and names it', { timeout: TEST_TIMEOUT_MS }, async () => {
    await page.getByRole('button', { name: '导出设置' }).click();
    await page.getByRole('button', { name: '导出', exact: true }).click();
    await eventuallyWithin(async () => (await notices()).includes('设置已导出（不含Cookie）'), 'the export notice', WAIT_MS);
    const file = JSON.parse(await readFile(join(saved, 'quorvane-settings.json'), 'utf8'));
    assert.equal(file.format, 'quorvane-settings');
    assert.equal(file.sealedCookies, undefined);
    assert.equal(await page.getByText('quorvane-settings.json', { exact: true }).count(), 1, 'the name written, as the second line');
  });

  test('"导出 CSV" names the file the server wrote, and it holds the header', { timeout: TEST_TIMEOUT_MS }, async () => {
    await page.getByRole('button', { name: '导出 CSV' }).click();
    await eventuallyWithin(async () => (await notices()).some((text) => text.startsWith('已导出 ')), 'the export notice', WAIT_MS);
    const named = (await notices()).find((text) => text.startsWith('已导出 ')).slice('已导出 '.length);
    assert.match(named, /\.csv$/);
    const csv = await readFile(join(saved, named), 'utf8');
    assert.match(csv, /^\uFEFF时间 \(UTC[+-]\d{2}:\d{2}\),账户,/, 'the file holds the backend\'s export');
    // No staging file is left beside the two.
    assert.deepEqual((await readdir(saved)).sort(), [named, 'quorvane-settings.json'].sort());
  });
});
