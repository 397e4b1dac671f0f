// The Windows installer under Wine, in a private prefix on Xvfb + openbox: the WebView2 runtime
// check, then a silent install and a silent uninstall.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, access } from 'node:fs/promises';
import path from 'node:path';

import { waitForWindow, windowSize, windowsNamed, pressKey, typeText } from '../desktop/lib/x11.mjs';
import { start, stop, waitFor } from '../lib/processes.mjs';
import { wineForFile, readKey, setValue, deleteKey } from './lib/wine.mjs';
import { parseShellLink } from './lib/shell-link.mjs';

const SETUP = process.env.CORVANE_SETUP_EXE;
const TITLE = 'Corvane 中醫病歷助理';
const SETUP_TITLE = `${TITLE} 0.1.0 安裝程式`;
// Microsoft's end-user page for the Evergreen runtime, as the program names it.
const DOWNLOAD_PAGE = (await readFile(new URL('../../desktop/shell/platform/win32/webview2-runtime-download.url', import.meta.url), 'utf8')).trim();
const CLIENT = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const RUNTIME_KEYS = {
  machine: `HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\${CLIENT}`,
  user: `HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\${CLIENT}`,
};
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane';

const fx = wineForFile(() => assert.ok(SETUP, 'CORVANE_SETUP_EXE must name Corvane-0.1.0-setup.exe'));

async function fakeRuntime(versions) {
  for (const [where, key] of Object.entries(RUNTIME_KEYS)) {
    if (versions[where]) await setValue(fx.wine, key, 'pv', versions[where]);
    else await deleteKey(fx.wine, key);
  }
}

// The question and the installer's warnings are small message boxes; the wizard is far taller.
const isWizard = async (id) => (await windowSize(fx.display, id)).height > 300;

const exists = (file) => access(file).then(() => true, () => false);

test('the runtime check asks to open the WebView2 download page only when no runtime is registered', { timeout: 180_000 }, async () => {
  const cases = [
    { name: 'no runtime', versions: {}, asks: true },
    { name: 'an uninstalled runtime leaves 0.0.0.0', versions: { machine: '0.0.0.0' }, asks: true },
    { name: 'machine-wide runtime', versions: { machine: '120.0.2210.91' }, asks: false },
    { name: 'per-user runtime', versions: { user: '120.0.2210.91' }, asks: false },
    { name: 'per-user runtime beside a removed machine-wide one', versions: { machine: '0.0.0.0', user: '120.0.2210.91' }, asks: false },
  ];
  for (const { name, versions, asks } of cases) {
    await fakeRuntime(versions);
    const opened = (await fx.wine.openedAddresses()).length;
    const setup = start('wine', [SETUP], { env: fx.wine.env });
    try {
      const first = await waitForWindow(fx.display, SETUP_TITLE, 30_000);
      assert.equal(await isWizard(first), !asks, `${name}: ${asks ? 'asks first' : 'goes straight to the wizard'}`);
      if (asks) {
        await pressKey(fx.display, first, 'Return');
        const addresses = await waitFor(async () => {
          const all = await fx.wine.openedAddresses();
          return all.length > opened && all;
        }, { timeout: 15_000, what: `${name}: the download page to open` });
        assert.equal(addresses.at(-1), DOWNLOAD_PAGE, name);
        await waitFor(async () => {
          const [window] = await windowsNamed(fx.display, SETUP_TITLE);
          return window && isWizard(window.id);
        }, { timeout: 15_000, what: `${name}: the wizard after the question` });
      }
    } finally {
      await stop(setup);
      await waitFor(async () => (await windowsNamed(fx.display, SETUP_TITLE)).length === 0,
        { timeout: 10_000, what: 'the installer to close' });
    }
  }
});

test('a silent install without the runtime puts the program, its shortcut and its uninstall entry in place; a silent uninstall takes them away', { timeout: 180_000 }, async () => {
  await fakeRuntime({});
  const installDir = path.join(fx.wine.home, 'AppData', 'Local', 'Programs', 'Corvane');
  const shortcut = path.join(fx.wine.home, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs', `${TITLE}.lnk`);
  const files = ['corvane.exe', 'WebView2Loader.dll', 'uninstall.exe'].map((name) => path.join(installDir, name));

  const install = await fx.wine.run([SETUP, '/S'], { timeout: 60_000 });
  assert.equal(install.code, 0, `silent install ended with ${install.code}: ${install.stderr}`);
  for (const file of files) {
    assert.equal((await readFile(file)).toString('latin1', 0, 2), 'MZ', `${path.basename(file)} is a Windows executable`);
  }

  const windowsDir = 'C:\\users\\' + path.basename(fx.wine.home) + '\\AppData\\Local\\Programs\\Corvane';
  const link = parseShellLink(await readFile(shortcut));
  assert.equal(link.target, `${windowsDir}\\corvane.exe`);
  assert.equal(link.iconLocation, `${windowsDir}\\corvane.exe`);
  assert.equal(link.iconIndex, 0);
  assert.equal(link.description, TITLE);

  const { EstimatedSize, ...entry } = await readKey(fx.wine, UNINSTALL_KEY);
  assert.ok(EstimatedSize > 0, 'an estimated size for the list of installed programs');
  assert.deepEqual(entry, {
    DisplayName: TITLE,
    DisplayVersion: '0.1.0',
    Publisher: 'Corvane Health Ltd.',
    DisplayIcon: `${windowsDir}\\corvane.exe,0`,
    InstallLocation: windowsDir,
    UninstallString: `"${windowsDir}\\uninstall.exe"`,
    QuietUninstallString: `"${windowsDir}\\uninstall.exe" /S`,
    NoModify: 1,
    NoRepair: 1,
  });

  // The uninstaller runs from a copy of itself and returns at once; the files go after.
  const uninstall = await fx.wine.run([files[2], '/S'], { timeout: 60_000 });
  assert.equal(uninstall.code, 0, `silent uninstall ended with ${uninstall.code}: ${uninstall.stderr}`);
  await waitFor(async () => !(await exists(installDir)), { timeout: 30_000, what: 'the install folder to go' });
  assert.equal(await exists(shortcut), false, 'shortcut removed');
  assert.equal(await readKey(fx.wine, UNINSTALL_KEY), null, 'uninstall entry removed');
});

test('/SERVER= sets the user\'s ServiceOrigin policy, and the uninstall takes it away', { timeout: 180_000 }, async () => {
  const policy = 'HKCU\\Software\\Policies\\Corvane';
  const installDir = path.join(fx.wine.home, 'AppData', 'Local', 'Programs', 'Corvane');
  const install = await fx.wine.run([SETUP, '/S', '/SERVER=https://records.clinic.tw:8443'], { timeout: 60_000 });
  assert.equal(install.code, 0, `silent install ended with ${install.code}: ${install.stderr}`);
  assert.deepEqual(await readKey(fx.wine, policy), { ServiceOrigin: 'https://records.clinic.tw:8443' });

  const uninstall = await fx.wine.run([path.join(installDir, 'uninstall.exe'), '/S'], { timeout: 60_000 });
  assert.equal(uninstall.code, 0, `silent uninstall ended with ${uninstall.code}: ${uninstall.stderr}`);
  await waitFor(async () => !(await exists(installDir)), { timeout: 30_000, what: 'the install folder to go' });
  assert.equal(await readKey(fx.wine, policy), null, 'policy removed');
});

test('the interactive installer asks for the clinic\'s server, refuses an address without https:// and stores the corrected one', { timeout: 180_000 }, async () => {
  await fakeRuntime({ user: '120.0.2210.91' });
  const policy = 'HKCU\\Software\\Policies\\Corvane';
  const installDir = path.join(fx.wine.home, 'AppData', 'Local', 'Programs', 'Corvane');
  // The finish page starts the program, which cannot show a page under Wine: no box from it.
  const setup = start('wine', [SETUP], { env: { ...fx.wine.env, CORVANE_NO_DIALOG: '1' } });
  try {
    const wizard = await waitForWindow(fx.display, SETUP_TITLE, 30_000);
    await pressKey(fx.display, wizard, 'Return');
    // The address field has the focus as soon as its page shows.
    await typeText(fx.display, wizard, 'http://records.clinic.tw');
    await pressKey(fx.display, wizard, 'Return');
    const warning = await waitFor(async () => {
      for (const window of await windowsNamed(fx.display, SETUP_TITLE)) if (!(await isWizard(window.id))) return window.id;
      return false;
    }, { timeout: 15_000, what: 'the warning about https://' });
    await pressKey(fx.display, warning, 'Return');
    await waitFor(async () => (await windowsNamed(fx.display, SETUP_TITLE)).length === 1, { timeout: 10_000, what: 'the warning to close' });
    assert.equal(await readKey(fx.wine, policy), null, 'nothing stored while the page refuses the address');

    await pressKey(fx.display, wizard, 'Home');
    await pressKey(fx.display, wizard, 'shift+End');
    await typeText(fx.display, wizard, 'https://records.clinic.tw:8443');
    await pressKey(fx.display, wizard, 'Return');
    const stored = await waitFor(async () => (await readKey(fx.wine, policy))?.ServiceOrigin, { timeout: 30_000, what: 'the policy to be written' });
    assert.equal(stored, 'https://records.clinic.tw:8443');
    await waitFor(() => exists(path.join(installDir, 'uninstall.exe')), { timeout: 30_000, what: 'the install to finish' });
    await pressKey(fx.display, wizard, 'Return');
    await waitFor(async () => (await windowsNamed(fx.display, SETUP_TITLE)).length === 0, { timeout: 15_000, what: 'the installer to close' });
  } finally {
    await stop(setup);
  }
  const uninstall = await fx.wine.run([path.join(installDir, 'uninstall.exe'), '/S'], { timeout: 60_000 });
  assert.equal(uninstall.code, 0, `silent uninstall ended with ${uninstall.code}: ${uninstall.stderr}`);
  await waitFor(async () => !(await exists(installDir)), { timeout: 30_000, what: 'the install folder to go' });
});
