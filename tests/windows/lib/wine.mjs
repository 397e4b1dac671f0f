// Windows programs under Wine for these tests: one prefix kept between runs (making one takes
// many seconds), and one Wine server per test file, ended with the file.
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { run, start } from '../../lib/processes.mjs';

const wineRun = fileURLToPath(new URL('../../../cmake/wine-run', import.meta.url));

export function binary(variable, what) {
  const file = process.env[variable];
  if (!file) throw new Error(`${variable} must name ${what}`);
  return file;
}

// The environment a Windows program runs with; `base` carries DISPLAY when there is one.
export function wineEnv(base = process.env) {
  const env = {
    ...base,
    WINEPREFIX: process.env.CORVANE_WINEPREFIX ?? path.join(tmpdir(), `corvane-wine-tests-${userInfo().uid}`),
    WINEDEBUG: '-all',
  };
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Runs a Windows program to its end; the first run in a new prefix sets the prefix up.
export function runWindows(program, args = [], { env = wineEnv(), timeout = 120_000 } = {}) {
  return run(wineRun, [program, ...args], { env, timeout });
}

export function startWindows(program, args = [], { env = wineEnv() } = {}) {
  return start(wineRun, [program, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
}

// Ends the prefix's Wine server and every Windows process it runs.
export async function endWine(env = wineEnv()) {
  await run('wineserver', ['-k'], { env, timeout: 30_000 });
}
