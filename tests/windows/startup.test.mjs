// corvane.exe where no WebView2 runtime is installed, as under Wine: it says why on standard
// error and fails, whether or not the loader DLL is beside it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { binary, endWine, runWindows } from './lib/wine.mjs';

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
      const result = await runWindows(program);
      assert.equal(result.code, 1, `${program}: ${result.stderr}`);
      const line = result.stderr.split('\n').find((l) => l.startsWith('error while running Corvane: '));
      assert.ok(line, `the fixed message on standard error: ${result.stderr}`);
      assert.match(line, reason);
    }
  } finally {
    await rm(lone, { recursive: true, force: true });
  }
});
