// A private Wine prefix for one test file, served by one persistent wineserver so each Windows
// program does not pay Wine's start-up. Its Unix PATH starts with a fake xdg-open that records
// the addresses Windows programs ask to open in a browser.
import { mkdtemp, mkdir, writeFile, readFile, rm, chmod } from 'node:fs/promises';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';

import { before, after } from 'node:test';

import { run } from '../../lib/processes.mjs';
import { startDisplay } from '../../desktop/lib/display.mjs';

// Runs a command with no stdio of ours; resolves its exit code, or 'timed out' after killing it.
function detached(command, args, env, timeout = 120_000) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { env, stdio: 'ignore' });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      resolve('timed out');
    }, timeout);
    const done = (code) => {
      clearTimeout(timer);
      resolve(code);
    };
    child.once('error', () => done(-1));
    child.once('exit', done);
  });
}

// Registers hooks that start Xvfb and a fresh Wine prefix before a test file's tests and stop them
// after; `setup` runs first, to check what the file needs. The returned object fills in as they run.
export function wineForFile(setup = () => {}) {
  const fixture = {};
  before(async () => {
    await setup();
    fixture.display = await startDisplay();
    fixture.wine = await startWine(fixture.display);
  }, { timeout: 180_000 });
  after(async () => {
    await fixture.wine?.stop();
    await fixture.display?.stop();
  }, { timeout: 60_000 });
  return fixture;
}

export async function startWine(display) {
  const root = await mkdtemp(path.join(tmpdir(), 'corvane-wine-'));
  const bin = path.join(root, 'bin');
  const opened = path.join(root, 'opened.txt');
  await mkdir(bin);
  await writeFile(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  await chmod(path.join(bin, 'xdg-open'), 0o755);

  const prefix = path.join(root, 'prefix');
  const env = {
    ...display.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    // No Mono or Gecko: the installer needs neither, and their set-up would ask to download them.
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    PATH: `${bin}:${process.env.PATH}`,
  };
  await mkdir(prefix);
  // The server and the background programs that wineboot starts outlive the command that started
  // them: they get no pipes of ours, or each command would wait for them to close.
  const started = await detached('wineserver', ['--persistent=30'], env);
  if (started !== 0) {
    await rm(root, { recursive: true, force: true });
    throw new Error(`wineserver ended with ${started}`);
  }
  const wine = {
    env,
    prefix,
    home: path.join(prefix, 'drive_c', 'users', userInfo().username),
    run: (args, { timeout = 60_000 } = {}) => run('wine', args, { env, timeout }),
    openedAddresses: async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean),
    stop: async () => {
      await run('wineserver', ['--kill'], { env });
      await run('wineserver', ['--wait'], { env });
      await rm(root, { recursive: true, force: true });
    },
  };
  const booted = await detached('wineboot', ['--init'], env);
  if (booted !== 0) {
    await wine.stop();
    throw new Error(`wineboot ended with ${booted}`);
  }
  await useChineseDialogFont(wine);
  return wine;
}

// Traditional Chinese installers ask for 新細明體, which Wine lacks; without a stand-in their pages,
// and any screenshot taken of them, show boxes instead of text. A .reg file, in UTF-16 as regedit
// reads it, carries the Chinese name whatever the locale.
async function useChineseDialogFont(wine) {
  const font = 'Noto Sans CJK TC';
  const lines = ['Windows Registry Editor Version 5.00', '', '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]',
    `"新細明體"="${font}"`, `"PMingLiU"="${font}"`, ''];
  await writeFile(path.join(wine.prefix, 'drive_c', 'corvane-fonts.reg'),
    Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(lines.join('\r\n'), 'utf16le')]));
  const imported = await wine.run(['regedit', '/S', 'C:\\corvane-fonts.reg']);
  if (imported.code !== 0) throw new Error(`regedit failed: ${imported.stderr}`);
}

// The values of one registry key, { name: string | number }, or null when the key is absent.
// `reg export` writes UTF-16, which keeps Chinese values intact whatever the locale.
export async function readKey(wine, key) {
  const file = path.join(wine.prefix, 'drive_c', 'corvane-key.reg');
  await rm(file, { force: true });
  const exported = await wine.run(['reg', 'export', key, 'C:\\corvane-key.reg', '/y']);
  if (exported.code !== 0) return null;
  const text = (await readFile(file)).toString('utf16le');
  const values = {};
  for (const [, name, string, dword] of text.matchAll(/^"([^"]+)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))\r?$/gm)) {
    values[name] = dword !== undefined ? parseInt(dword, 16) : string.replace(/\\(.)/g, '$1');
  }
  return values;
}

export async function setValue(wine, key, name, data) {
  const added = await wine.run(['reg', 'add', key, '/v', name, '/d', data, '/f']);
  if (added.code !== 0) throw new Error(`reg add ${key} failed: ${added.stderr}`);
}

export async function deleteKey(wine, key) {
  await wine.run(['reg', 'delete', key, '/f']);
}
