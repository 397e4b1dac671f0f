// The record service's package: its control fields, files and unit, and the installed service
// answering its health check, started as its unit starts it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, stat, access } from 'node:fs/promises';

import { run, start, stop, waitFor, freePort } from '../lib/processes.mjs';
import { assertCopyrightFile } from './lib/copyright.mjs';

const DEB = process.env.CORVANE_SERVICE_DEB;
const UNIT = '/usr/lib/systemd/system/corvane-service.service';
const SETTINGS = '/etc/default/corvane-service';
const STATE = '/var/lib/corvane-service';
const COPYRIGHT = '/usr/share/doc/corvane-service/copyright';

async function tool(command, args, options) {
  const result = await run(command, args, { timeout: 120_000, ...options });
  assert.equal(result.code, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

function controlFields(text) {
  return Object.fromEntries([...text.matchAll(/^([\w-]+): (.*)$/gm)].map(([, name, value]) => [name, value]));
}

// "Key=value" lines of the unit's [Service] section; a key given twice keeps its last value.
function serviceSection(text) {
  const section = text.split(/^\[/m).find((part) => part.startsWith('Service]'));
  return Object.fromEntries(section.split('\n').filter((line) => /^\w+=/.test(line)).map((line) => {
    const at = line.indexOf('=');
    return [line.slice(0, at), line.slice(at + 1)];
  }));
}

// An environment file as systemd reads it: KEY=value lines, comments and blank lines skipped.
function environmentFile(text) {
  return Object.fromEntries(text.split('\n').map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#') && line.includes('='))
    .map((line) => {
      const at = line.indexOf('=');
      return [line.slice(0, at), line.slice(at + 1).replace(/^"(.*)"$/, '$1')];
    }));
}

// ExecStart's words with systemd's expansion: "${NAME}" stays one word, a lone "$NAME" splits
// on white space.
function commandLine(execStart, env) {
  return execStart.trim().split(/\s+/).flatMap((word) => {
    const whole = /^\$(\w+)$/.exec(word);
    if (whole) return (env[whole[1]] ?? '').split(/\s+/).filter(Boolean);
    return [word.replace(/\$\{(\w+)\}/g, (_, name) => env[name] ?? '')];
  });
}

test('the package is corvane-service for amd64 with the program, its unit and its settings', async () => {
  assert.ok(DEB, 'CORVANE_SERVICE_DEB must name corvane-service_0.1.0_amd64.deb');
  const fields = controlFields(await tool('dpkg-deb', ['-f', DEB]));
  assert.equal(fields.Package, 'corvane-service');
  assert.equal(fields.Architecture, 'amd64');
  const depends = fields.Depends.split(',').map((item) => item.trim().split(' ')[0]);
  for (const needed of ['passwd', 'libsqlite3-0', 'libssl3', 'libc6']) {
    assert.ok(depends.includes(needed), `depends on ${needed}: ${fields.Depends}`);
  }
  const listed = (await tool('dpkg-deb', ['-c', DEB])).split('\n').filter((line) => line.startsWith('-'))
    .map((line) => line.split(/\s+/));
  const files = Object.fromEntries(listed.map((parts) => [parts.at(-1).replace(/^\./, ''), parts[0]]));
  assert.deepEqual(Object.keys(files).sort(), [SETTINGS, '/usr/bin/corvane-service', COPYRIGHT, UNIT].sort());
  assert.equal(files[COPYRIGHT], '-rw-r--r--');
  const copyright = await tool('sh', ['-c', 'dpkg-deb --fsys-tarfile "$0" | tar -xOf - "$1"', DEB, `.${COPYRIGHT}`]);
  assertCopyrightFile(copyright, { libraries: ['boost/*', 'nlohmann/*'] });
  assert.equal(files[SETTINGS], '-rw-------', 'the settings may hold the model key');
  assert.equal((await tool('dpkg-deb', ['-I', DEB, 'conffiles'])).trim(), SETTINGS);
});

test('installed, the service runs as its own user from its unit\'s command and answers its health check', { timeout: 300_000 }, async (t) => {
  if (process.getuid() !== 0) {
    t.skip('installing a package needs root (the CI machine runs the tests as root)');
    return;
  }
  const dpkg = (args) => tool('dpkg', args, { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
  await dpkg(['-i', DEB]);
  let service;
  const systemd = await access('/run/systemd/system').then(() => true, () => false);
  try {
    const user = (await tool('getent', ['passwd', 'corvane-service'])).trim().split(':');
    assert.equal(user[6], '/usr/sbin/nologin');
    const state = await stat(STATE);
    assert.equal(state.uid, Number(user[2]));
    assert.equal(state.mode & 0o777, 0o700);

    const unit = serviceSection(await readFile(UNIT, 'utf8'));
    assert.equal(unit.User, 'corvane-service');
    assert.equal(unit.StateDirectory, 'corvane-service');
    assert.equal(unit.EnvironmentFile, SETTINGS);
    for (const [key, value] of [['ProtectSystem', 'strict'], ['NoNewPrivileges', 'true'], ['PrivateTmp', 'true'],
      ['Restart', 'on-failure']]) {
      assert.equal(unit[key], value, key);
    }

    // The operator's one change: the port, here one picked now.
    const port = await freePort();
    const settings = (await readFile(SETTINGS, 'utf8')).replace(/^CORVANE_LISTEN=.*$/m, `CORVANE_LISTEN=127.0.0.1:${port}`);
    await writeFile(SETTINGS, settings);
    if (systemd) {
      await tool('systemctl', ['start', 'corvane-service']);
    } else {
      const [command, ...args] = commandLine(unit.ExecStart, environmentFile(settings));
      service = start('runuser', ['-u', unit.User, '--', command, ...args], {
        env: { PATH: process.env.PATH, ...environmentFile(settings) },
      });
    }
    const health = await waitFor(async () => {
      if (service && service.exitCode !== null) throw new Error(`the service ended: ${service.output}`);
      const response = await fetch(`http://127.0.0.1:${port}/api/health`).catch(() => null);
      return response && { status: response.status, body: await response.json() };
    }, { timeout: 20_000, what: 'the installed service to answer' }).catch((error) => {
      throw new Error(`${error.message}\n${service?.output ?? ''}`);
    });
    assert.equal(health.status, 200);
    assert.equal(health.body.status, 'ok');
    // Its database is where the unit keeps state, owned by the service's user, and it verifies.
    assert.equal((await stat(`${STATE}/records.db`)).uid, Number(user[2]));
    const verify = await tool('runuser', ['-u', unit.User, '--', '/usr/bin/corvane-service', 'verify', '--db',
      `${STATE}/records.db`]);
    assert.match(verify, /^ok: /);
  } finally {
    if (systemd) await run('systemctl', ['stop', 'corvane-service']);
    await stop(service);
    await dpkg(['--purge', 'corvane-service']);
  }
  assert.equal(await access('/usr/bin/corvane-service').then(() => true, () => false), false, 'removed again');
  assert.equal(await access(STATE).then(() => true, () => false), true, 'the records stay');
});
