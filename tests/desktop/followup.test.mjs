// A follow-up in the real program against the real record service: the notes carry sections of the
// patient's last signed record forward, a question is answered with last time's text in one click,
// and a correction to the signed record is signed and copied with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launchProgram, programForFile } from './lib/program.mjs';
import { signIn, patientWithSignedVisit, section } from './lib/demo_clinic.mjs';
import { KEYS } from './lib/webdriver.mjs';
import { readClipboard, windowsNamed, waitForWindow, pressKey } from './lib/x11.mjs';
import { waitFor } from '../lib/processes.mjs';

const NOTES = '複診 頸痛改善 續前方 加葛根1g 舌脈同前 針同前';
const SEARCH = '0000';

const fx = programForFile({ service: {}, launch: false });

const page = (script, ...args) => fx.program.session.execute(script, ...args);
const until = (what, probe, timeout = 15_000) => waitFor(probe, { timeout, what });
// A section's text as another record may write it: without its closing full stop.
const bare = (text) => text.replace(/[。.]$/, '');

// The page's own sign dialog, answered 簽章.
async function sign() {
  const { session } = fx.program;
  await session.click(await session.find('#signBtn'));
  await until('the sign dialog', () => page("return $('signDlg').open"));
  await session.click(await session.find('#signYes'));
}

// The program's own confirmation dialog, accepted with Enter.
async function accept() {
  const dialog = await waitForWindow(fx.display, 'Corvane');
  await pressKey(fx.display, dialog, 'Return');
  await until('the dialog to close', async () => (await windowsNamed(fx.display, 'Corvane')).length === 1);
}

test('a follow-up carried from the last record, a question answered with last time\'s text, a correction copied', { timeout: 180_000 }, async () => {
  const { display, service } = fx;
  const { token } = await service.call(null, 'POST', '/login', { invite_code: service.code });
  const { patient, previous } = await patientWithSignedVisit(service, token, SEARCH);

  fx.program = await launchProgram(fx.display, fx.profile);
  const { session } = fx.program;
  await signIn(session, service);

  const search = await session.find('#patientSearch');
  await session.type(search, patient.chart_no);
  await until('the patient first in the list', () => page(
    "return !!document.querySelector('#patientResults:not([hidden]) button.active')?.textContent.includes(arguments[0])", patient.chart_no));
  await session.type(search, KEYS.ENTER);
  await until('the previous record', () => page("return $('prevText').textContent === arguments[0]", previous.draft));

  // Carried sections hold last time's text in full, with what this visit adds.
  await session.type(await session.find('#notes'), NOTES + KEYS.CONTROL + KEYS.ENTER);
  await until('the gap list', async () => /^發現 \d+ 項可能缺漏$/.test(await page("return $('gapTitle').textContent")), 30_000);
  const first = await page('return state.visit.draft');
  for (const name of ['處方', '針灸']) {
    assert.ok(section(first, name).startsWith(bare(section(previous.draft, name))), `${name} carried from\n${previous.draft}\ninto\n${first}`);
  }
  assert.match(section(first, '處方'), /葛根 ?1 ?g/);

  // One click answers a question with last time's text.
  const offered = await page(`const button = document.querySelector('#gapList .gap button');
    if (!button) return null;
    button.click();
    const input = button.closest('.gap').querySelector('input[data-gap]');
    return { field: button.closest('.gap').querySelector('.field').textContent, value: input.value, focused: document.activeElement === input };`);
  assert.ok(offered, `a gap offers last time's text:\n${await page("return $('gapList').textContent")}`);
  assert.equal(offered.value, section(previous.draft, offered.field));
  assert.ok(offered.focused);
  await session.click(await session.find('#applyGaps'));
  await until('the redrafted record', () => page("return !state.busy && state.visit.draft !== arguments[0]", first), 30_000);
  const second = await page('return state.visit.draft');
  assert.ok(section(second, offered.field).includes(bare(offered.value)), second);

  await sign();
  await until('the done bar', () => page("return !$('doneBar').hidden"));

  // A correction: signed after the program's confirmation, copied after the record it corrects.
  await session.click(await session.find('#addendumBtn'));
  await until('the correction editor', () => page("return $('addDlg').open"));
  await session.type(await session.find('#addText'), '葛根應為 2g');
  await session.type(await session.find('#addReason'), '劑量誤植');
  await session.click(await session.find('#addSave'));
  await accept();
  await until('the editor to close', async () => !(await page("return $('addDlg').open")));
  const visitId = await page('return state.visit.id');
  const stored = (await service.call(token, 'GET', `/patients/${patient.id}/visits`)).find((v) => v.id === visitId);
  assert.equal(stored.draft, second, 'the signed text never changes');
  assert.equal(stored.addenda.length, 1);
  const [added] = stored.addenda;
  const expected = `${second}\n【補充／更正 ${added.created_at} ${added.author}】葛根應為 2g（原因：劑量誤植）`;
  await until('the record and its correction on the clipboard', async () => (await readClipboard(display)) === expected);
  assert.ok(await page("return $('addendaView').textContent.includes('劑量誤植')"));
});
