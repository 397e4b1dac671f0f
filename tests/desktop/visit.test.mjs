// One whole visit in the real program against the real record service: sign-in, the patient picked
// by keyboard, the streamed draft, a gap answered, signing through the page's dialog, the clipboard,
// the history, and a window pin that outlives a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { launchProgram, programForFile } from './lib/program.mjs';
import { signIn, patientWithSignedVisit } from './lib/demo_clinic.mjs';
import { KEYS } from './lib/webdriver.mjs';
import { readClipboard, windowState } from './lib/x11.mjs';
import { waitFor } from '../lib/processes.mjs';

const MISSING = '（未記載）';
const NOTES = '右腰痛3天 搬重物後 舌淡紅苔白 脈弦 氣滯血瘀 身痛逐瘀湯6g tid 7天 針 腎俞 大腸俞 委中';
const SEARCH = '0000';

const fx = programForFile({ service: { chunkMs: 15 }, launch: false });

const count = (text, part) => text.split(part).length - 1;
const page = (script, ...args) => fx.program.session.execute(script, ...args);
const visible = (id) => page('const el = document.getElementById(arguments[0]); return !!el && !el.hidden && el.offsetParent !== null', id);
const until = (what, probe, timeout = 15_000) => waitFor(probe, { timeout, what });
const pinnedAbove = async (windowId) => (await windowState(fx.display, windowId)).includes('_NET_WM_STATE_ABOVE');

test('the road of one visit, then the pin across a restart', { timeout: 240_000 }, async () => {
  const { display, service } = fx;
  const { token } = await service.call(null, 'POST', '/login', { invite_code: service.code });
  const { index, patient, previous } = await patientWithSignedVisit(service, token, SEARCH);

  fx.program = await launchProgram(fx.display, fx.profile);
  const { session } = fx.program;

  // Sign-in, against the service typed under 連線設定.
  await signIn(session, service);
  assert.match(await page("return $('who').textContent"), /^.+・.+$/);

  // The patient, by keyboard only: part of the chart number, arrows, Enter.
  assert.equal(await page('return document.activeElement.id'), 'patientSearch');
  const search = await session.find('#patientSearch');
  await session.type(search, SEARCH);
  await until('the list for the typed query', () => page(
    "const row = document.querySelector('#patientResults:not([hidden]) [data-new]'); return !!row && row.textContent.includes(arguments[0])",
    SEARCH));
  await session.type(search, KEYS.ARROW_DOWN.repeat(index));
  assert.match(await page("return document.querySelector('#patientResults button.active').textContent"),
    new RegExp(patient.chart_no));
  await session.type(search, KEYS.ENTER);
  await until('the workspace', () => visible('workspace'));
  assert.equal(await page("return $('pName').textContent"), patient.name);
  assert.equal(await page("return $('pType').textContent"), '複診');
  assert.ok(await visible('prevBox'), 'the previous record box shows');
  assert.equal(await page("return $('prevText').textContent"), previous.draft);

  // Shorthand notes and Ctrl+Enter; every render of the draft view is recorded while the AI writes.
  await page(`window.renders = [];
    new MutationObserver(() => {
      const view = $('draftView');
      window.renders.push({ caret: !!view.querySelector('.caret'), headings: view.querySelectorAll('.h').length, length: view.textContent.length });
    }).observe($('draftView'), { childList: true, subtree: true, characterData: true });`);
  assert.equal(await page('return document.activeElement.id'), 'notes');
  await session.type(await session.find('#notes'), NOTES + KEYS.CONTROL + KEYS.ENTER);
  await until('the gap list', async () => /^發現 \d+ 項可能缺漏$/.test(await page("return $('gapTitle').textContent")), 30_000);
  const renders = await page('return window.renders');
  const streaming = renders.filter((r) => r.caret && r.headings > 0);
  assert.ok(streaming.length > 1, `streamed renders: ${streaming.length}`);
  assert.ok(streaming.some((r, i) => i > 0 && r.length > streaming[i - 1].length), 'the text grows while it streams');
  const first = await page('return state.visit.draft');
  const view = await page(`const view = $('draftView');
    return { caret: !!view.querySelector('.caret'), headings: view.querySelectorAll('.h').length, missing: view.querySelectorAll('.missing').length }`);
  assert.equal(view.caret, false);
  assert.equal(view.headings, first.split('\n').filter((line) => /^【.+?】/.test(line)).length);
  assert.ok(view.headings > 3, `headings: ${view.headings}`);
  assert.ok(count(first, MISSING) > 0, first);
  assert.equal(view.missing, count(first, MISSING));
  assert.ok(await visible('signBar'));

  // The first gap has the focus: answer it and apply with Ctrl+Enter.
  const gaps = await page("return [...$('gapList').querySelectorAll('.gap')].map((g) => g.textContent)");
  assert.ok(gaps.length > 0);
  assert.equal(await page('return document.activeElement.dataset.gap'), '0');
  const answer = '活血化瘀，行氣止痛';
  await session.type(await session.find('#gapList input[data-gap="0"]'), answer + KEYS.CONTROL + KEYS.ENTER);
  await until('the regenerated draft and its check', () => page(
    "return !state.busy && state.visit.draft !== arguments[0] && $('gapStatus').textContent === '' && !$('gapCard').hidden", first), 30_000);
  const second = await page('return state.visit.draft');
  assert.ok(second.includes(answer), `the answer to "${gaps[0]}" folded into:\n${second}`);
  assert.ok(count(second, MISSING) < count(first, MISSING), second);

  // Signing asks in the page's own dialog, which counts the markers left; while any remain its
  // default is 取消, otherwise 簽章.
  await session.click(await session.find('#signBtn'));
  await until('the sign dialog', () => page("return $('signDlg').open"));
  const left = count(second, MISSING);
  assert.deepEqual(await page("return [$('signMsg').textContent, document.activeElement.id]"), left > 0
    ? [`病歷中還有 ${left} 處「未記載」。確定要簽章嗎？簽章後將鎖定。`, 'signNo']
    : ['確定簽章這份病歷嗎？簽章後將鎖定。', 'signYes']);
  await session.click(await session.find('#signYes'));
  await until('the done bar', () => visible('doneBar'));
  await until('the copy toast', async () => (await page("return $('toast').textContent")) === '已複製，可直接貼到 HIS 病歷欄位');
  const visitId = await page('return state.visit.id');
  const signed = (await service.call(token, 'GET', `/patients/${patient.id}/visits`)).find((v) => v.id === visitId);
  assert.equal(signed.status, 'signed');
  assert.equal(signed.draft, second);
  assert.equal(await readClipboard(display), signed.draft);
  assert.equal(await page("return $('signedAt').textContent"), signed.signed_at);

  // The history: each version, then the actions, once the copy report has arrived.
  await until('the copy report', async () => (await service.call(token, 'GET', `/visits/${signed.id}/history`)).audit.some((a) => a.action === 'copy'));
  await session.click(await session.find('#histBtn'));
  await until('the history dialog', () => page("return $('histDlg').open"));
  const items = await page("return [...document.querySelectorAll('#histBody .hist-item')].map((e) => e.textContent)");
  const split = items.indexOf('操作紀錄');
  const versions = items.slice(0, split);
  assert.deepEqual(versions.map((t) => /^v\d+・AI 草稿・/.test(t)), [true, true], versions.join('\n'));
  assert.ok(versions[0].endsWith(first) && versions[1].endsWith(second), versions.join('\n'));
  const actions = items.slice(split + 1).join('\n');
  for (const label of ['建立就診', 'AI 產生草稿', '缺漏檢查', '簽章', '複製到 HIS']) assert.ok(actions.includes(label), `${label} in\n${actions}`);
  await session.click(await session.find('#histClose'));
  await until('the history dialog to close', async () => !(await page("return $('histDlg').open")));

  // The pin: the window goes above others and the choice is stored.
  assert.equal(await pinnedAbove(fx.program.windowId), false);
  await session.click(await session.find('#pinBtn'));
  await until('_NET_WM_STATE_ABOVE', () => pinnedAbove(fx.program.windowId));
  assert.equal(await page("return localStorage.getItem('corvane.pinned')"), '1');
  assert.equal(await page("return $('pinBtn').title"), '取消置頂');

  await fx.program.stop();
  fx.program = await launchProgram(fx.display, fx.profile);
  await until('the main screen after the restart', () => page("return !$('main').hidden"));
  await until('the window pinned at start', () => pinnedAbove(fx.program.windowId));
  assert.equal(await page("return $('pinBtn').classList.contains('on')"), true);
});
