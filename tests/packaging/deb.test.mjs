// The Linux package: its control fields and files, its menu entry, and the installed program
// started from that entry's command under Xvfb + openbox.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startDisplay } from '../desktop/lib/display.mjs';
import { waitForWindow, pidOfWindow } from '../desktop/lib/x11.mjs';
import { run, start, stop } from '../lib/processes.mjs';
import { pngSize } from './lib/png.mjs';
import { assertCopyrightFile } from './lib/copyright.mjs';

const DEB = process.env.CORVANE_DEB;
const TITLE = 'Corvane 中醫病歷助理';
const ENTRY = 'usr/share/applications/app.corvane.desktop.desktop';
const COPYRIGHT = 'usr/share/doc/corvane/copyright';
const ICON_SIZES = [16, 24, 32, 48, 64, 256];
const CONF = 'etc/corvane/desktop.conf';

async function tool(command, args, options) {
  const result = await run(command, args, { timeout: 120_000, ...options });
  assert.equal(result.code, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// "Key=value" lines of a desktop entry's main group.
function desktopEntry(text) {
  return Object.fromEntries(text.split('\n').filter((line) => line.includes('=')).map((line) => {
    const at = line.indexOf('=');
    return [line.slice(0, at), line.slice(at + 1)];
  }));
}

// "Field: value" lines of a package's control file (continuation lines are left out).
function controlFields(text) {
  return Object.fromEntries([...text.matchAll(/^([\w-]+): (.*)$/gm)].map(([, name, value]) => [name, value]));
}

async function withUnpacked(use) {
  const dir = await mkdtemp(path.join(tmpdir(), 'corvane-deb-'));
  try {
    await tool('dpkg-deb', ['-x', DEB, dir]);
    return await use(dir);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

test('the package is corvane 0.1.0 for amd64 and depends on the WebKitGTK 4.1 and GTK 3 runtime', async () => {
  assert.ok(DEB, 'CORVANE_DEB must name corvane_0.1.0_amd64.deb');
  assert.equal(path.basename(DEB), 'corvane_0.1.0_amd64.deb');
  const fields = controlFields(await tool('dpkg-deb', ['-f', DEB]));
  assert.equal(fields.Package, 'corvane');
  assert.equal(fields.Version, '0.1.0');
  assert.equal(fields.Architecture, 'amd64');
  const depends = fields.Depends.split(',').map((item) => item.trim().split(' ')[0]);
  for (const runtime of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libbrotli1', 'libc6', 'libstdc++6']) {
    assert.ok(depends.includes(runtime), `depends on ${runtime}: ${fields.Depends}`);
  }
  assert.equal(fields.Recommends, 'fonts-noto-cjk', 'a font for the page\'s Chinese');
});

test('the package holds the release program, a valid menu entry and the hicolor icons at their sizes', { timeout: 60_000 }, async () => {
  const listed = (await tool('dpkg-deb', ['-c', DEB])).split('\n')
    .filter((line) => line.startsWith('-')).map((line) => line.split(/\s+/).at(-1).replace(/^\.\//, '')).sort();
  const icons = ICON_SIZES.map((size) => `usr/share/icons/hicolor/${size}x${size}/apps/app.corvane.desktop.png`);
  assert.deepEqual(listed, ['usr/bin/corvane', ENTRY, CONF, COPYRIGHT, ...icons].sort());
  assert.equal((await tool('dpkg-deb', ['-I', DEB, 'conffiles'])).trim(), `/${CONF}`);

  await withUnpacked(async (root) => {
    // The machine's settings ship as an example only: nothing is set until an administrator says so.
    const conf = (await readFile(path.join(root, CONF), 'utf8')).split('\n');
    assert.ok(conf.includes('#service_origin=https://records.example-clinic.tw:8443'));
    assert.deepEqual(conf.filter((line) => line.trim() && !line.startsWith('#')), []);
    assertCopyrightFile(await readFile(path.join(root, COPYRIGHT), 'utf8'), { libraries: ['nlohmann/*'] });
    await tool('desktop-file-validate', [path.join(root, ENTRY)]);
    const entry = desktopEntry(await readFile(path.join(root, ENTRY), 'utf8'));
    assert.equal(entry.Name, TITLE);
    assert.equal(entry.Exec, 'corvane');
    assert.equal(entry.Icon, 'app.corvane.desktop');
    assert.equal(entry.Categories, 'Office;MedicalSoftware;');

    for (const [index, size] of ICON_SIZES.entries()) {
      assert.deepEqual(pngSize(await readFile(path.join(root, icons[index]))), { width: size, height: size }, icons[index]);
    }
    // Only test builds let WebDriver take over the web view.
    const program = await readFile(path.join(root, 'usr/bin/corvane'));
    assert.equal(program.includes('webkit_web_context_set_automation_allowed'), false, 'not an automation build');
  });
});

test('installed with apt, the program starts from its menu entry\'s command and opens its window', { timeout: 300_000 }, async (t) => {
  if (process.getuid() !== 0) {
    t.skip('installing a package needs root (the CI machine runs the tests as root)');
    return;
  }
  const apt = (args) => tool('apt-get', ['-y', '-q', '-o', 'DPkg::Lock::Timeout=120', ...args],
    { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, timeout: 240_000 });
  await apt(['install', path.resolve(DEB)]);
  const display = await startDisplay();
  const profile = await mkdtemp(path.join(tmpdir(), 'corvane-profile-'));
  let program;
  try {
    const entry = desktopEntry(await readFile(path.join('/', ENTRY), 'utf8'));
    // No field codes to expand: the program takes no arguments.
    const [command, ...args] = entry.Exec.split(' ');
    program = start(command, args, {
      env: { ...display.env, XDG_DATA_HOME: path.join(profile, 'data'), XDG_CACHE_HOME: path.join(profile, 'cache') },
    });
    const window = await waitForWindow(display, TITLE, 30_000).catch((error) => {
      throw new Error(`${error.message}\n${program.output}`);
    });
    const pid = await pidOfWindow(display, window);
    assert.equal(pid, program.pid);
    assert.equal(await run('readlink', [`/proc/${pid}/exe`]).then((r) => r.stdout.trim()), '/usr/bin/corvane');
  } finally {
    await stop(program);
    await display.stop();
    await rm(profile, { recursive: true, force: true });
    await apt(['purge', 'corvane']);
  }
  assert.equal(await access('/usr/bin/corvane').then(() => true, () => false), false, 'removed again');
});
