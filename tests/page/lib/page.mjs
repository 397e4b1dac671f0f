// Serves the page over loopback HTTP with the program's own content security policy, and opens
// it in Debian's Chromium through playwright-core. The page is the build's staged copy
// (CORVANE_UI_DIR), or else desktop/ui staged here by the build's own step.
import http from 'node:http';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const uiDir = process.env.CORVANE_UI_DIR || stagePage();

// app.js carries the record's marks only once staged (cmake/stage_page.cmake).
function stagePage() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'corvane-page-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  const run = spawnSync('cmake', [`-DOUTPUT_DIR=${dir}`, '-P', path.join(root, 'cmake/stage_page.cmake')], { encoding: 'utf8' });
  if (run.status !== 0) {
    throw new Error(`could not stage desktop/ui with cmake (${run.error?.message ?? run.stderr.trim()}); ` +
      'install cmake, or set CORVANE_UI_DIR to a built page such as build/dev/desktop/ui');
  }
  return dir;
}
const policy = readFileSync(path.join(root, 'desktop/shell/content-security-policy.txt'), 'utf8').trim();

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };
const ASSETS = ['/index.html', '/style.css', '/app.js'];

export function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

// Like the program: the three assets by path, anything else answered with the document.
export async function servePage(dir = uiDir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const file = ASSETS.includes(url.pathname) ? url.pathname : '/index.html';
    const headers = { 'content-type': TYPES[path.extname(file)], 'cache-control': 'no-store' };
    if (file === '/index.html') headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(path.join(dir, file)));
  });
  const origin = await listen(server);
  return { origin, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 30000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A fresh context (empty storage) with the page loaded.
//   storage: local settings present before the page starts, e.g. { 'corvane.token': 't' }
//   bridge:  install a stand-in desktop bridge that records its calls in window.bridgeCalls;
//            { clipboardFails: true } makes its clipboard write reject
//   clock:   install Playwright's fake clock before load (optionally at a given time)
//   prepare: async (context) => ..., run before the page opens (bindings, more init scripts)
export async function openPage(browser, origin, { storage = {}, bridge = null, colorScheme = 'light', clock = null, permissions = [], prepare = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 460, height: 860 }, colorScheme });
  context.setDefaultTimeout(10000);
  if (permissions.length) await context.grantPermissions(permissions, { origin });
  await context.addInitScript(({ storage, bridge }) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    }
    if (!bridge) return;
    window.bridgeCalls = [];
    window.corvaneNative = {
      clipboard: {
        writeText: async (text) => {
          window.bridgeCalls.push(['clipboard', text]);
          if (bridge.clipboardFails) throw new Error('clipboard refused');
        },
      },
      window: { current: () => ({ setAlwaysOnTop: async (flag) => { window.bridgeCalls.push(['pin', flag]); } }) },
    };
  }, { storage, bridge });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  if (clock) await page.clock.install(clock === true ? {} : clock);
  await page.goto(origin + '/index.html');
  return page;
}
