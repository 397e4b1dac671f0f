// The program's window under Wine, Xvfb and openbox, through the test probe: the same window,
// DPI, clipboard and pin code as corvane.exe, without the web view no runtime provides here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startDisplay } from '../desktop/lib/display.mjs';
import { readClipboard, waitForWindow, windowName, windowSize, windowState } from '../desktop/lib/x11.mjs';
import { run, waitFor } from '../lib/processes.mjs';
import { endWine, wineEnv } from './lib/wine.mjs';
import { fromHex, hex, startProbe } from './lib/probe.mjs';

const TITLE = 'Corvane 中醫病歷助理';
const fx = {};

before(async () => {
  // Tall enough for the 860-pixel client area with its frame.
  fx.display = await startDisplay({ width: 1280, height: 1200 });
  fx.probe = startProbe(fx.display);
  assert.equal(await fx.probe.ready, 'ready');
  fx.window = await waitForWindow(fx.display, TITLE, 60_000);
}, { timeout: 180_000 });

after(async () => {
  await fx.probe?.stop();
  await endWine(wineEnv(fx.display?.env));
  await fx.display?.stop();
}, { timeout: 60_000 });

test('titled, with the icon, 460x860 at 96 DPI, no smaller than 380x520, aware of each monitor\'s DPI', async () => {
  assert.equal(await windowName(fx.display, fx.window), TITLE);
  const icon = await run('xprop', ['-id', fx.window, '_NET_WM_ICON'], { env: fx.display.env });
  assert.match(icon.stdout, /Icon \(32 x 32\)/, 'the icon from the resources, at the size Windows gives a window');
  assert.deepEqual(await windowSize(fx.display, fx.window), { width: 460, height: 860 });
  assert.equal(await fx.probe.ask('minimum'), 'minimum 380 520');
  // Wine grants per-monitor awareness but not its version 2, so the fallback is what shows here.
  assert.match(await fx.probe.ask('dpi'), /^dpi per-monitor(-v2)? 96$/);
});

test('a multi-line Chinese record goes to the clipboard with Windows line ends', async () => {
  const record = '主訴：頭痛三日，以兩側為甚\n舌淡紅，苔薄白\n脈弦細\n';
  assert.equal(await fx.probe.ask(`copy ${hex(record)}`), 'copy ok');
  const pasted = await fx.probe.ask('paste');
  assert.equal(fromHex(pasted.replace(/^paste /, '')), record.replaceAll('\n', '\r\n'));
  // X programs get the same text with their own line ends.
  assert.equal(await readClipboard(fx.display), record);
});

test('always on top turns on and off', async () => {
  for (const [command, above] of [['pin on', true], ['pin off', false], ['pin on', true], ['pin off', false]]) {
    assert.equal(await fx.probe.ask(command), 'pin ok');
    await waitFor(async () => (await windowState(fx.display, fx.window)).includes('_NET_WM_STATE_ABOVE') === above,
      { what: `_NET_WM_STATE_ABOVE ${above ? 'set' : 'cleared'} after "${command}"` });
  }
});
