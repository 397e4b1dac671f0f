// What corvane.exe carries, read back from the executable: the icon group, the version
// resource and the manifest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';

import { run } from '../lib/processes.mjs';
import { binary } from './lib/wine.mjs';

const exe = () => binary('CORVANE_WIN_BIN', 'the cross-built corvane.exe');

// The raw bytes of the resources that match `args` (wrestool's --type and --name).
async function resource(args) {
  const result = await new Promise((resolve, reject) => {
    execFile('wrestool', ['-x', '--raw', ...args, exe()], { encoding: 'buffer', maxBuffer: 16 << 20, timeout: 10_000 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
  assert.ok(result.length > 0, `a resource for ${args.join(' ')}`);
  return result;
}

test('one icon group of six PNG images, 16 to 256 pixels square', async () => {
  const listed = await run('wrestool', ['-l', exe()]);
  assert.equal(listed.stdout.match(/--type=14 /g)?.length, 1, 'one icon group');
  const group = await resource(['--type=14']);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries whose first byte is the width (0 means 256).
  assert.equal(group.readUInt16LE(2), 1);
  const count = group.readUInt16LE(4);
  const entries = Array.from({ length: count }, (_, i) => 6 + i * 14);
  assert.deepEqual(entries.map((at) => group[at] || 256), [16, 24, 32, 48, 64, 256]);
  for (const at of entries) {
    const image = await resource(['--type=3', `--name=${group.readUInt16LE(at + 12)}`]);
    assert.equal(image.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG image');
    assert.equal(image.readUInt32BE(16), group[at] || 256, 'the PNG is as wide as its entry says');
  }
});

test('version resource: Corvane 0.1.0 (0.1.0.0) by its maker', async () => {
  const version = await resource(['--type=16']);
  const text = version.toString('utf16le');
  const value = (name) => text.match(new RegExp(`${name}\\0+([^\\0]+)`))?.[1];
  assert.deepEqual({
    FileDescription: value('FileDescription'),
    ProductName: value('ProductName'),
    FileVersion: value('FileVersion'),
    ProductVersion: value('ProductVersion'),
    CompanyName: value('CompanyName'),
  }, {
    FileDescription: 'Corvane',
    ProductName: 'Corvane',
    FileVersion: '0.1.0',
    ProductVersion: '0.1.0',
    CompanyName: 'Corvane Health Ltd.',
  });
  // VS_FIXEDFILEINFO follows its signature: file version then product version, each as MS, LS words.
  const fixed = version.indexOf(Buffer.from('bd04effe', 'hex'));
  assert.ok(fixed > 0, 'fixed file info');
  const numbers = (at) => {
    const ms = version.readUInt32LE(at);
    const ls = version.readUInt32LE(at + 4);
    return [ms >>> 16, ms & 0xffff, ls >>> 16, ls & 0xffff].join('.');
  };
  assert.equal(numbers(fixed + 8), '0.1.0.0');
  assert.equal(numbers(fixed + 16), '0.1.0.0');
});

test('manifest asks for common controls 6 and declares no DPI awareness', async () => {
  const manifest = (await resource(['--type=24'])).toString('utf8');
  assert.match(manifest, /name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"/);
  assert.doesNotMatch(manifest, /dpiAware/i);
});
