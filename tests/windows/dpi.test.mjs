// At 150 % (144 DPI) the window's logical sizes scale with the monitor's DPI.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startDisplay } from '../desktop/lib/display.mjs';
import { waitForWindow, windowSize } from '../desktop/lib/x11.mjs';
import { endWine, runWindows, wineEnv } from './lib/wine.mjs';
import { startProbe } from './lib/probe.mjs';

const fx = {};
const desktopKey = 'HKCU\\Control Panel\\Desktop';

before(async () => {
  fx.display = await startDisplay({ width: 1600, height: 1600 });
  fx.env = wineEnv(fx.display.env);
  const set = await runWindows('reg', ['add', desktopKey, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144', '/f'], { env: fx.env });
  assert.equal(set.code, 0, set.stderr);
  fx.probe = startProbe(fx.display);
  assert.equal(await fx.probe.ready, 'ready');
  fx.window = await waitForWindow(fx.display, 'Corvane 中醫病歷助理', 60_000);
}, { timeout: 180_000 });

after(async () => {
  await fx.probe?.stop();
  if (fx.env) await runWindows('reg', ['delete', desktopKey, '/v', 'LogPixels', '/f'], { env: fx.env });
  await endWine(fx.env);
  await fx.display?.stop();
}, { timeout: 60_000 });

test('at 144 DPI the window opens at 690x1290 and stops at 570x780', async () => {
  assert.match(await fx.probe.ask('dpi'), / 144$/);
  assert.deepEqual(await windowSize(fx.display, fx.window), { width: 690, height: 1290 });
  assert.equal(await fx.probe.ask('minimum'), 'minimum 570 780');
});
