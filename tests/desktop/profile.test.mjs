// Local storage lives in the per-user profile and survives a restart of the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';

import { startDisplay } from './lib/display.mjs';
import { launchProgram, makeProfile } from './lib/program.mjs';

let display, profile;

before(async () => {
  display = await startDisplay();
  profile = await makeProfile();
}, { timeout: 30_000 });

after(async () => {
  await display?.stop();
  await profile?.remove();
}, { timeout: 30_000 });

test('a stored setting survives closing and restarting the program', { timeout: 90_000 }, async () => {
  const first = await launchProgram(display, profile);
  try {
    await first.session.execute("localStorage.setItem('corvane.server', 'http://127.0.0.1:8787')");
  } finally {
    await first.stop();
  }
  assert.ok((await readdir(path.join(profile.data, 'app.corvane.desktop'))).length > 0, 'profile under XDG_DATA_HOME');

  const second = await launchProgram(display, profile);
  try {
    assert.equal(await second.session.execute("return localStorage.getItem('corvane.server')"), 'http://127.0.0.1:8787');
  } finally {
    await second.stop();
  }

  const fresh = await makeProfile();
  const other = await launchProgram(display, fresh);
  try {
    assert.equal(await other.session.execute("return localStorage.getItem('corvane.server')"), null);
  } finally {
    await other.stop();
    await fresh.remove();
  }
});
