// corvane.exe where no WebView2 runtime is installed, as under Wine: it says why on standard
// error and fails, whether or not the loader DLL is beside it; a person starting it from the
// desktop reads the same reason in a message box.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startDisplay } from '../desktop/lib/display.mjs';
import { pressKey, waitForWindow } from '../desktop/lib/x11.mjs';
import { run, waitFor } from '../lib/processes.mjs';
import { binary, endWine, runWindows, startWindows, wineEnv } from './lib/wine.mjs';
import { fromHex, startProbe } from './lib/probe.mjs';

const TITLE = 'Corvane 中醫病歷助理';
const DOWNLOAD_PAGE = (await readFile(new URL('../../desktop/shell/platform/win32/webview2-runtime-download.url', import.meta.url), 'utf8')).trim();

after(() => endWine(), { timeout: 30_000 });

test('without a runtime the program fails with the reason and the code', { timeout: 240_000 }, async () => {
  const lone = await mkdtemp(path.join(tmpdir(), 'corvane-lone-'));
  try {
    await copyFile(binary('CORVANE_WIN_BIN', 'the cross-built corvane.exe'), path.join(lone, 'corvane.exe'));
    const cases = [
      { program: process.env.CORVANE_WIN_BIN, reason: /WebView2 執行階段.*0x80070002/ },
      { program: path.join(lone, 'corvane.exe'), reason: /WebView2Loader\.dll.*0x8007007E/ },
    ];
    for (const { program, reason } of cases) {
      const result = await runWindows(program, [], { env: wineEnv({ ...process.env, CORVANE_NO_DIALOG: '1' }) });
      assert.equal(result.code, 1, `${program}: ${result.stderr}`);
      const line = result.stderr.split('\n').find((l) => l.startsWith('error while running Corvane: '));
      assert.ok(line, `the fixed message on standard error: ${result.stderr}`);
      assert.match(line, reason);
    }
  } finally {
    await rm(lone, { recursive: true, force: true });
  }
});

test('the box names the missing runtime, its code and where to get it, and the program ends once it is dismissed', { timeout: 240_000 }, async () => {
  const display = await startDisplay();
  const env = wineEnv(display.env);
  // The server of the test above has no display: end it, so this program starts one with it.
  await endWine(env);
  const program = startWindows(binary('CORVANE_WIN_BIN', 'the cross-built corvane.exe'), [], { env });
  try {
    const box = await waitForWindow(display, TITLE, 60_000);
    // The box's texts, read by a Windows program as Windows would; X sees only its frame.
    const probe = startProbe(display);
    try {
      assert.equal(await probe.ready, 'ready');
      const [heading, reason, ...rest] = fromHex((await probe.ask('box')).replace(/^box /, '')).split(/\r?\n/).filter(Boolean);
      assert.equal(heading, 'Corvane 無法啟動。', 'Chinese first');
      assert.match(reason, /沒有安裝 Microsoft Edge WebView2 執行階段.*0x80070002/);
      assert.ok(reason.includes(DOWNLOAD_PAGE), `names ${DOWNLOAD_PAGE}: ${reason}`);
      assert.deepEqual(rest, [], 'nothing else in the box');
    } finally {
      await probe.stop();
    }

    await pressKey(display, box, 'Return');
    await waitFor(() => program.exitCode !== null, { timeout: 30_000, what: 'the program to end after the box' });
    assert.equal(program.exitCode, 1);
  } finally {
    await run('xdotool', ['keyup', 'Return'], { env: display.env });
    await endWine(env);
    await display.stop();
  }
});
