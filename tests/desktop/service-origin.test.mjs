// The machine's service origin from the file CORVANE_DESKTOP_CONF names: the page reaches that
// service and offers it as the address, and nothing else opens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startDisplay } from './lib/display.mjs';
import { launchProgram, makeProfile } from './lib/program.mjs';
import { startListener } from './lib/http.mjs';
import { KEYS } from './lib/webdriver.mjs';
import { waitFor } from '../lib/processes.mjs';

let display, listener, folder;

before(async () => {
  display = await startDisplay();
  folder = await mkdtemp(path.join(tmpdir(), 'corvane-conf-'));
  listener = await startListener((request, response) => {
    if (request.url === '/api/login') {
      response.end(JSON.stringify({ token: 't1', user: { name: '林醫師', clinic_name: '仁心中醫' }, mock: false }));
    } else {
      response.end(request.url === '/api/visits/unsigned' ? '[]' : '{}');
    }
  }, { host: '127.0.0.2' });
}, { timeout: 60_000 });

after(async () => {
  await display?.stop();
  await listener?.close();
  await rm(folder, { recursive: true, force: true });
}, { timeout: 30_000 });

// Launches the program with `conf` as its configuration file on a fresh profile, runs `body`, stops it.
async function withProgram(conf, body) {
  const file = path.join(folder, 'desktop.conf');
  await writeFile(file, conf);
  const profile = await makeProfile();
  const program = await launchProgram(display, profile, { env: { CORVANE_DESKTOP_CONF: file } });
  try {
    return await body(program);
  } finally {
    await program.stop();
    await profile.remove();
  }
}

const showing = (session, id) => () => session.execute('return !document.getElementById(arguments[0]).hidden', id);

test('signs in to the configured service with nothing typed but the invitation code', { timeout: 90_000 }, async () => {
  const conf = `# set by the clinic\nservice_origin = ${listener.url}/\n`;
  await withProgram(conf, async ({ session }) => {
    await waitFor(showing(session, 'login'), { timeout: 15_000, what: 'the sign-in screen' });
    const server = await session.execute(
      "const input = document.getElementById('server'); return { value: input.value, placeholder: input.placeholder }");
    assert.deepEqual(server, { value: listener.url, placeholder: listener.url });
    await session.type(await session.find('#invite'), 'CLINIC-1' + KEYS.ENTER);
    await waitFor(showing(session, 'main'), { timeout: 15_000, what: 'the main screen' });
  });
  const login = listener.requests.find((r) => r.method === 'POST' && r.url === '/api/login');
  assert.equal(login?.headers.origin, 'corvane://app');
});

test('without a valid setting the same address fails like an unreachable server', { timeout: 90_000 }, async () => {
  for (const conf of [`# service_origin=${listener.url}\n`, `service_origin=http://127.0.0.2:${listener.port}/api\n`]) {
    const seen = listener.requests.length;
    const output = await withProgram(conf, async ({ session, driver }) => {
      await waitFor(showing(session, 'login'), { timeout: 15_000, what: 'the sign-in screen' });
      assert.notEqual(await session.execute("return document.getElementById('server').placeholder"), listener.url);
      await session.click(await session.find('#login summary'));
      const server = await session.find('#server');
      await session.clear(server);
      await session.type(server, listener.url);
      await session.type(await session.find('#invite'), 'CLINIC-1' + KEYS.ENTER);
      await waitFor(showing(session, 'loginErr'), { timeout: 15_000, what: 'the sign-in error' });
      assert.equal(await session.execute("return document.getElementById('main').hidden"), true);
      return driver.process.output;
    });
    assert.equal(listener.requests.length, seen, conf);
    assert.equal(/ignoring the service origin .*: it has a path/.test(output), conf.includes('/api'), output);
  }
});
