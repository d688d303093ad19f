// Starts the real pieces the browser tests drive: the fake platform over HTTPS with a throwaway
// CA, the developer bridge server in front of the real backend, and Debian's Chromium.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// playwright-core comes with the page's own packages; no browser is ever downloaded.
const requireFromFrontend = createRequire(new URL('../../frontend/package.json', import.meta.url));
const { chromium } = requireFromFrontend('playwright-core');

export const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
const buildDir = resolve(root, process.env.QUORVANE_BUILD_DIR ?? 'build/debug');
// QUORVANE_WINDOWS_BUILD_DIR: the dev server is that build's quorvane-devserver.exe, run under
// Wine (cmake/toolchains/wine-run); the fake platform and the browser stay Linux's.
const windowsBuildDir = process.env.QUORVANE_WINDOWS_BUILD_DIR
  ? resolve(root, process.env.QUORVANE_WINDOWS_BUILD_DIR)
  : null;
export const artifactsDir = join(root, 'artifacts', 'e2e');

const STARTUP_TIMEOUT_MS = 30_000;

// A child program whose first stdout line announces where it listens. Output is kept in memory
// only: the tests check it and never write it out, since it could hold what it must not.
class Program {
  // `stopSignal`: Wine turns SIGINT into the Ctrl+C a Windows console program stops on, and
  // SIGTERM into nothing a program can answer.
  constructor(name, file, args, stopSignal = 'SIGTERM') {
    this.name = name;
    this.stopSignal = stopSignal;
    this.stdout = '';
    this.stderr = '';
    this.child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.setEncoding('utf8');
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((done) => this.child.on('exit', (code, signal) => done({ code, signal })));
    this.firstLine = new Promise((found, failed) => {
      const timer = setTimeout(
        () => failed(new Error(`${name} printed no first line within ${STARTUP_TIMEOUT_MS} ms`)),
        STARTUP_TIMEOUT_MS,
      );
      this.child.on('error', (e) => {
        clearTimeout(timer);
        failed(new Error(`${name} did not start: ${e.message}`));
      });
      this.child.stdout.on('data', (chunk) => {
        const before = this.stdout;
        this.stdout += chunk;
        if (!before.includes('\n') && this.stdout.includes('\n')) {
          clearTimeout(timer);
          // A Windows program's text-mode output ends its lines in \r\n.
          found(this.stdout.slice(0, this.stdout.indexOf('\n')).replace(/\r$/, ''));
        }
      });
      this.exited.then(({ code }) => {
        clearTimeout(timer);
        failed(new Error(`${name} exited (${code}) before its first line`));
      });
    });
  }

  // SIGTERM (SIGINT under Wine), then the exit status; a clean stop is part of what the tests
  // expect.
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    this.child.kill(this.stopSignal);
    let timer;
    const timeout = new Promise((done) => {
      timer = setTimeout(() => done(null), 15_000);
    });
    const result = await Promise.race([this.exited, timeout]);
    clearTimeout(timer);
    if (result === null) {
      this.child.kill('SIGKILL');
      return { code: null, signal: 'SIGKILL (did not stop on SIGTERM)' };
    }
    return result;
  }
}

function field(line, name) {
  const match = line.match(new RegExp(`(?:^| )${name}=(\\S+)`));
  if (!match) throw new Error(`no ${name}= in "${line}"`);
  return match[1];
}

export async function startFakePlatform(workDir) {
  const program = new Program(
    'quorvane-fake-platform',
    join(buildDir, 'tools/sandbox/quorvane-fake-platform'),
    ['--listen', '127.0.0.1:0', '--tls', '--ca-out', join(workDir, 'fake-ca.pem'), '--control'],
  );
  const line = await program.firstLine;
  const control = field(line, 'control');
  const call = async (method, path, body) => {
    const response = await fetch(`${control}/__control/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`control ${path}: ${response.status} ${reply.error}`);
    return reply;
  };
  return {
    program,
    url: field(line, 'url'),
    ca: field(line, 'ca'),
    addUser: (cookie, data) => call('POST', 'users', { cookie, data }),
    addItems: (taskType, items) => call('POST', 'items', { taskType, items }),
    setLabels: (taskType, filter) => call('POST', 'labels', { taskType, filter }),
    scriptNext: (endpoint, body, times = 1) => call('POST', 'script', { endpoint, body, times }),
    // Any reply: { status, body, headers, hang, times } (without times it stands until cleared).
    script: (endpoint, reply) => call('POST', 'script', { endpoint, body: {}, ...reply }),
    clearScripts: () => call('POST', 'clear-scripts', {}),
    claims: async () => (await call('GET', 'claims')).claims,
  };
}

// `extraArgs` such as ['--history-file', FILE] for a dev server that keeps a claim history.
export async function startDevServer(platform, extraArgs = []) {
  const args = ['--platform-url', platform.url, '--extra-ca', platform.ca, '--listen', '127.0.0.1:0', ...extraArgs];
  const program = windowsBuildDir
    ? new Program(
        'quorvane-devserver.exe',
        join(root, 'cmake/toolchains/wine-run'),
        [join(windowsBuildDir, 'tools/devserver/quorvane-devserver.exe'), ...windowsArgs(args)],
        'SIGINT',
      )
    : new Program('quorvane-devserver', join(buildDir, 'tools/devserver/quorvane-devserver'), args);
  const line = await program.firstLine;
  if (!/^quorvane-devserver url=http:\/\/127\.0\.0\.1:\d+\/ token=[0-9a-f]+$/.test(line)) {
    throw new Error(`unexpected first line from the dev server: ${line.replace(/token=\S+/, 'token=…')}`);
  }
  // The page reads the token from the fragment, which the browser never sends to the server.
  return { program, url: `${field(line, 'url')}#token=${field(line, 'token')}` };
}

// Schannel, with a CA of the test's own, verifies DNS names only: the fake platform's certificate
// also names it localhost. Wine opens Unix paths as they are.
function windowsArgs(args) {
  return args.map((arg) => arg.replace(/^https:\/\/127\.0\.0\.1:/, 'https://localhost:'));
}

// Playwright gives every launch a fresh, temporary user-data directory.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUORVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

export async function scratchDir() {
  await mkdir(artifactsDir, { recursive: true });
  return mkdtemp(join(tmpdir(), 'quorvane-e2e-'));
}

// Every notice the page shows, recorded as it is appended, so that a check never races the
// notice's four-second life.
export function recordNotices() {
  const seen = [];
  Object.defineProperty(window, '__quorvaneNotices', { value: seen });
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (!(node instanceof HTMLElement) || !node.classList.contains('toast')) continue;
        const alert = node.querySelector('.alert');
        const text = alert?.querySelector('span');
        seen.push({
          kinds: alert ? [...alert.classList].filter((c) => /^alert-/.test(c)) : [],
          text: text?.textContent ?? '',
          elementsInText: text?.children.length ?? -1,
        });
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

/**
 * The page's wire shapes (`frontend/src/lib/wireShapes.ts`), compiled on the fly
 * with the page's own TypeScript, so the contract tests hold the real replies
 * against exactly what the page is built with.
 */
export async function loadWireShapes() {
  const { readFile } = await import('node:fs/promises');
  const ts = requireFromFrontend('typescript');
  const source = await readFile(join(root, 'frontend/src/lib/wireShapes.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
}

// Polls `check` every 100 ms until it returns something truthy, and returns that; after
// `timeout` ms it fails naming `what` and the last error the check threw.
export async function eventuallyWithin(check, what, timeout) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      const detail = last instanceof Error ? `: ${last.message}` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${detail}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
