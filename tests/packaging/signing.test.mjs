// scripts/package with a certificate: corvane.exe, the uninstaller the installer writes and the
// installer itself carry Authenticode signatures by it. The certificate is made here, self-signed,
// and trusted only for the check.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { run, waitFor } from '../lib/processes.mjs';
import { wineForFile } from './lib/wine.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const WIN_BUILD = process.env.CORVANE_WIN_BUILD_DIR;
const PASSWORD = 'throwaway-signing-password';

let work;
const fx = wineForFile(async () => {
  assert.ok(WIN_BUILD, 'CORVANE_WIN_BUILD_DIR must name the cross build of corvane.exe');
  work = await mkdtemp(path.join(tmpdir(), 'corvane-signing-'));
});
after(() => work && rm(work, { recursive: true, force: true }));

async function ok(command, args, options = {}) {
  const result = await run(command, args, { timeout: 60_000, ...options });
  assert.equal(result.code, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result;
}

test('a certificate signs the program, its uninstaller and the installer; without one the build says it is unsigned', { timeout: 420_000 }, async () => {
  const cert = path.join(work, 'cert.pem');
  const key = path.join(work, 'key.pem');
  const pkcs12 = path.join(work, 'signer.p12');
  await ok('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=Corvane test signer', '-addext', 'extendedKeyUsage=codeSigning']);
  await ok('openssl', ['pkcs12', '-export', '-in', cert, '-inkey', key, '-out', pkcs12, '-passout', `pass:${PASSWORD}`]);

  const pack = (out, signing) => run(path.join(root, 'scripts/package'),
    ['--no-deps', '--windows-only', '--win-build', WIN_BUILD, '--out', out],
    { env: { ...process.env, ...signing }, timeout: 300_000 });
  const unsigned = await pack(path.join(work, 'unsigned'), {});
  assert.equal(unsigned.code, 0, unsigned.stderr);
  assert.match(unsigned.stderr, /UNSIGNED/);
  const signed = await pack(path.join(work, 'signed'), { CORVANE_SIGN_PKCS12: pkcs12, CORVANE_SIGN_PASSWORD: PASSWORD });
  assert.equal(signed.code, 0, signed.stderr);
  assert.doesNotMatch(signed.stdout + signed.stderr, new RegExp(PASSWORD), 'the password is never printed');

  const setup = path.join(work, 'signed', 'Corvane-0.1.0-setup.exe');
  const install = await fx.wine.run([setup, '/S'], { timeout: 60_000 });
  assert.equal(install.code, 0, install.stderr);
  const installDir = path.join(fx.wine.home, 'AppData', 'Local', 'Programs', 'Corvane');
  const programs = [setup, path.join(installDir, 'corvane.exe'), path.join(installDir, 'uninstall.exe')];
  for (const program of programs) {
    const verified = await waitFor(async () => {
      const result = await run('osslsigncode', ['verify', '-CAfile', cert, '-in', program]);
      return result.code === 0 && result.stdout;
    }, { timeout: 15_000, what: `${path.basename(program)} to verify` });
    assert.match(verified, /Subject: \/CN=Corvane test signer/, path.basename(program));
  }
  const plain = await run('osslsigncode', ['verify', '-in', path.join(work, 'unsigned', 'Corvane-0.1.0-setup.exe')]);
  assert.notEqual(plain.code, 0, 'the unsigned installer carries no signature');
});
