// The birth date field in the real program under a C locale: a 民國 date typed as digits is read in
// both calendars, the form speaks no English, and the service stores the 西元 date.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launchProgram, programForFile } from './lib/program.mjs';
import { signIn } from './lib/demo_clinic.mjs';
import { waitFor } from '../lib/processes.mjs';

const NAME = '測試生日';
const fx = programForFile({ service: {}, launch: false });
const page = (script, ...args) => fx.program.session.execute(script, ...args);

test('under a C locale 0791225 reads as 1990-12-25（民國 79 年） and is saved as 1990-12-25', { timeout: 120_000 }, async () => {
  const { service } = fx;
  fx.program = await launchProgram(fx.display, fx.profile, { env: { LANG: 'C', LC_ALL: 'C' } });
  const { session } = fx.program;
  await signIn(session, service);

  await session.click(await session.find('#showNewPatient'));
  await session.type(await session.find('#npName'), NAME);
  await session.type(await session.find('#npBirth'), '0791225');
  await waitFor(async () => (await page("return $('npBirthSeen').textContent")) === '1990-12-25（民國 79 年）',
    { timeout: 10_000, what: 'the date read in both calendars' });
  const words = await page(`const form = $('newPatient');
    return [form.innerText, ...[...form.querySelectorAll('input, option')].map((e) => e.placeholder ?? e.textContent)].join(' ');`);
  assert.doesNotMatch(words, /[A-Za-z]/, words);

  await session.click(await session.find('#npSave'));
  await waitFor(async () => (await page("return $('pName').textContent")) === NAME, { timeout: 15_000, what: 'the new patient opened' });
  const { token } = await service.call(null, 'POST', '/login', { invite_code: service.code });
  const [saved] = await service.call(token, 'GET', `/patients?q=${encodeURIComponent(NAME)}`);
  assert.equal(saved.birth_date, '1990-12-25');
});
