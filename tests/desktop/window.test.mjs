// The real window under Xvfb + openbox: title, sizes, rendering, native confirm dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { programForFile, WINDOW_TITLE } from './lib/program.mjs';
import { windowSize, resizeWindow, windowName, windowsNamed, pressKey, waitForWindow } from './lib/x11.mjs';
import { describePng } from './lib/image.mjs';
import { waitFor } from '../lib/processes.mjs';

const fx = programForFile();

test('opens at 460x860 on the page of its own origin, and cannot be made smaller than 380x520', { timeout: 30_000 }, async () => {
  assert.deepEqual(await windowSize(fx.display, fx.program.windowId), { width: 460, height: 860 });
  assert.equal(await fx.program.session.url(), 'corvane://app/index.html');

  await resizeWindow(fx.display, fx.program.windowId, 200, 300);
  const shrunk = await waitFor(async () => {
    const size = await windowSize(fx.display, fx.program.windowId);
    return size.width !== 460 && size;
  }, { what: 'the window manager to apply the resize' });
  assert.deepEqual(shrunk, { width: 380, height: 520 });

  await resizeWindow(fx.display, fx.program.windowId, 460, 860);
  await waitFor(async () => (await windowSize(fx.display, fx.program.windowId)).width === 460, { what: 'the size back' });
});

test('its web view speaks Traditional Chinese for Taiwan whatever the system locale', { timeout: 30_000 }, async () => {
  assert.deepEqual(await fx.program.session.execute('return navigator.languages'), ['zh-TW']);
});

test('keeps its own title whatever the page calls itself', { timeout: 30_000 }, async () => {
  assert.equal(await windowName(fx.display, fx.program.windowId), WINDOW_TITLE);
  await fx.program.session.execute("document.title = '別的標題'");
  await waitFor(async () => (await fx.program.session.execute('return document.title')) === '別的標題', { what: 'the new title' });
  assert.equal(await windowName(fx.display, fx.program.windowId), WINDOW_TITLE);
});

test('renders the page with its stylesheet and script', { timeout: 30_000 }, async () => {
  const page = await fx.program.session.execute(`return {
    sheets: document.styleSheets.length,
    scriptRan: typeof show === 'function',
    background: getComputedStyle(document.body).backgroundColor,
  }`);
  assert.ok(page.sheets >= 1, 'style.css applied');
  assert.ok(page.scriptRan, 'app.js ran');
  assert.notEqual(page.background, 'rgba(0, 0, 0, 0)', 'the stylesheet sets a background');

  const shot = await describePng(await fx.program.session.screenshot());
  assert.equal(shot.width, 460);
  assert.ok(shot.colors > 16, `a rendered page, not a blank view (${shot.colors} colours)`);
});

test('confirm() asks in a native dialog titled "Corvane" and returns the answer', { timeout: 60_000 }, async () => {
  for (const [key, answer] of [['Return', true], ['Escape', false]]) {
    await fx.program.session.execute(`window.__answer = undefined;
      setTimeout(() => { window.__answer = confirm('確定簽核這份病歷嗎？簽核後將鎖定。'); }, 0);`);
    const dialog = await waitForWindow(fx.display, 'Corvane');
    assert.equal((await windowsNamed(fx.display, 'Corvane')).length, 2, 'the main window and the dialog');
    await pressKey(fx.display, dialog, key);
    await waitFor(async () => (await windowsNamed(fx.display, 'Corvane')).length === 1, { what: 'the dialog to close' });
    assert.equal(await fx.program.session.execute('return window.__answer'), answer, `${key} answers ${answer}`);
  }
});

test('stays on its page: navigation to other origins and new windows are refused', { timeout: 30_000 }, async () => {
  const attempts = [
    "location.href = 'https://example.com/'",
    "location.href = 'file:///etc/hostname'",
    "const a = document.createElement('a'); a.href = 'http://127.0.0.1:9/'; document.body.append(a); a.click(); a.remove()",
    "window.open('corvane://app/index.html')",
  ];
  for (const attempt of attempts) {
    await fx.program.session.execute(attempt);
    await fx.program.session.execute('await new Promise((resolve) => setTimeout(resolve, 300))');
    assert.equal(await fx.program.session.url(), 'corvane://app/index.html', attempt);
    assert.equal((await windowsNamed(fx.display, 'Corvane')).length, 1, attempt);
  }
});
