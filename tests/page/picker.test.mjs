// Finding, registering and opening a patient.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { json } from './lib/stub.mjs';

const world = useWorld();
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#patientResults button')].map((b) => ({
  text: b.textContent, active: b.classList.contains('active'), html: b.querySelector('b')?.innerHTML,
})));
// Lets the page finish what an answer it just received started.
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
const searches = () => world.stub.calls('GET', '/api/patients?q=').map((r) => decodeURIComponent(r.path.slice('/api/patients?q='.length)));

test('the list shows name, chart number, sex, age and last visit, and offers a new patient', async () => {
  world.stub.data.patients.push({ id: 3, name: '<i>張</i>', chart_no: 'C3', sex: '女', birth_date: '2000-12-31', last_visit: '2024-11-20T08:00:00Z' });
  const page = await world.signedIn({ clock: { time: new Date('2025-06-01T09:00:00') } });
  assert.deepEqual(await rows(page), [
    { text: '王小明A001・男・45 歲上次 03-04', active: true, html: '王小明' },
    { text: '林美華B002・女初診', active: false, html: '林美華' },
    { text: '<i>張</i>C3・女・24 歲上次 11-20', active: false, html: '&lt;i&gt;張&lt;/i&gt;' },
    { text: '＋ 新增病人「…」', active: false, html: undefined },
  ]);
  await page.locator('#patientSearch').pressSequentially('<x>');
  await page.waitForFunction(() => $('patientResults').textContent.includes('「<x>」'));
  assert.deepEqual(await rows(page), [{ text: '＋ 新增病人「<x>」', active: true, html: undefined }]);
});

test('typing quickly sends one search 150 ms after the last key, besides the one on focus', async () => {
  const page = await world.signedIn({ clock: true });
  await page.clock.pauseAt(Date.now() + 60000);
  assert.deepEqual(searches(), ['']);
  await page.locator('#patientSearch').pressSequentially('A00');
  await page.clock.runFor(149);
  assert.deepEqual(searches(), ['']);
  await page.clock.runFor(2);
  await page.waitForFunction(() => $('patientResults').textContent.includes('「A00」'));
  assert.deepEqual(searches(), ['', 'A00']);
});

test('keyboard: arrows clamp to the new-patient row, Enter opens, also after Escape hid the list', async () => {
  const page = await world.signedIn();
  const active = () => page.evaluate(() => [activeIdx, [...document.querySelectorAll('#patientResults .active')].map((b) => b.dataset.idx ?? 'new')]);
  const search = page.locator('#patientSearch');
  await search.press('ArrowUp');
  assert.deepEqual(await active(), [0, ['0']]);
  for (let i = 0; i < 3; i++) await search.press('ArrowDown');
  assert.deepEqual(await active(), [2, ['new']]);
  assert.equal(await search.evaluate((e) => e.selectionStart), 0);
  await search.press('Escape');
  assert.equal(await page.locator('#patientResults').isVisible(), false);
  await search.press('ArrowUp');
  await search.press('Enter');
  await page.locator('#workspace').waitFor();
  assert.equal(await page.textContent('#pName'), '林美華');
  assert.equal(await page.textContent('#pMeta'), 'B002・女');
});

test('the new-patient row opens the form with the typed name: Enter on no match, arrows past a match, a click', async () => {
  const cases = [
    ['Enter on no match', '陳大文', ['Enter']],
    ['arrows past the match', '王', ['ArrowDown', 'ArrowDown', 'Enter']],
    ['a click', '陳大文', []],
  ];
  for (const [how, typed, keys] of cases) {
    const page = await world.signedIn();
    await page.locator('#patientSearch').pressSequentially(typed);
    await page.waitForFunction((q) => $('patientResults').textContent.endsWith(`＋ 新增病人「${q}」`), typed);
    for (const key of keys) await page.press('#patientSearch', key);
    if (!keys.length) await page.click('#patientResults button[data-new]');
    assert.equal(await page.locator('#newPatient').isVisible(), true, how);
    assert.equal(await page.locator('#patientChip').isVisible(), false, how);
    assert.equal(await page.locator('#empty').isVisible(), false, how);
    assert.equal(await page.locator('#patientResults').isVisible(), false, how);
    assert.equal(await page.inputValue('#npName'), typed, how);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'npName', how);
    await page.click('#npCancel');
    assert.deepEqual([await page.locator('#newPatient').isVisible(), await page.locator('#empty').isVisible()], [false, true], how);
    await page.context().close();
  }
});

test('opening a patient: the first signed visit is the previous record, an open draft is resumed', async () => {
  const signed = (id, day, draft) => ({ id, status: 'signed', notes: '', draft, created_at: `2025-0${day}-01 09:00`, signed_at: 'x' });
  world.stub.data.visits[1] = [
    { id: 9, status: 'draft', notes: '舊筆記', draft: '【主訴】頭痛', created_at: '2025-06-01 09:00', signed_at: null },
    signed(8, 5, '【主訴】<腰痛>'), signed(7, 4, '【主訴】更早'),
  ];
  const page = await world.signedIn();
  await openPatient(page, '王小明');
  assert.equal(await page.textContent('#pType'), '複診');
  assert.equal(await page.locator('#prevBox').isVisible(), true);
  assert.equal(await page.textContent('#prevDate'), '2025-05-01');
  assert.equal(await page.textContent('#prevText'), '【主訴】<腰痛>');
  assert.equal(await page.inputValue('#notes'), '舊筆記');
  assert.equal(await page.evaluate(() => state.visit.id), 9);
  assert.equal(world.stub.calls('POST', '/api/visits').length, 0);

  await page.click('#changePatient');
  await page.locator('#patientResults').waitFor();
  assert.equal(await page.locator('#workspace').isVisible(), false);
  await openPatient(page, '林美華');
  assert.equal(await page.textContent('#pType'), '初診');
  assert.equal(await page.locator('#prevBox').isVisible(), false);
  assert.deepEqual(world.stub.calls('POST', '/api/visits').map((r) => r.body), [{ patient_id: 2 }]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'notes');
});

test('a failed search says so in the list, a failed opening shows nothing; both keep the way back', async () => {
  const page = await world.signedIn();
  const search = page.locator('#patientSearch'), normal = world.stub.routes['GET /api/patients'];
  world.stub.route('GET /api/patients', (res) => json(res, 500, { error: '資料庫忙碌' }));
  await search.pressSequentially('王');
  await page.locator('#patientResults .err', { hasText: '資料庫忙碌' }).waitFor();
  assert.deepEqual(await rows(page), [], 'neither patients nor an offer to register');
  for (const key of ['ArrowDown', 'Enter']) await search.press(key);
  assert.equal(await page.locator('#newPatient').isVisible(), false);

  world.stub.route('GET /api/patients', normal);
  await search.press('Backspace');
  await page.locator('#patientResults button', { hasText: '王小明' }).waitFor();

  world.stub.route('GET /api/patients/*/visits', (res) => json(res, 500, { error: 'x' }));
  const listed = page.waitForResponse((r) => r.url().endsWith('/visits'));
  await page.locator('#patientResults button', { hasText: '王小明' }).click();
  await listed;
  await settle(page);
  assert.equal(await page.locator('#patientChip').isVisible(), true);
  assert.equal(await page.locator('#workspace').isVisible(), false);
  assert.equal(await page.locator('#toast').isVisible(), false);
  await page.click('#changePatient');
  assert.equal(await page.locator('#patientPicker').isVisible(), true);
});

test('an answer for a patient the doctor already left does not open that visit', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const page = await world.signedIn();
  const normal = world.stub.routes['GET /api/patients/*/visits'];
  world.stub.route('GET /api/patients/*/visits', async (res, ctx) => {
    if (ctx.ids[0] === '1') await held;
    normal(res, ctx);
  });
  await page.locator('#patientResults button', { hasText: '王小明' }).click();
  await page.waitForFunction(() => document.activeElement !== $('patientSearch'));
  await page.click('#changePatient');
  await openPatient(page, '林美華');
  const late = page.waitForResponse((r) => r.url().endsWith('/api/patients/1/visits'));
  release();
  await late;
  await settle(page);
  assert.equal(await page.evaluate(() => state.patient.name), '林美華');
  assert.equal(await page.textContent('#pName'), '林美華');
  assert.deepEqual(world.stub.calls('POST', '/api/visits').map((r) => r.body), [{ patient_id: 2 }]);
});

test('a new patient is created as typed and opened; failures keep the form', async () => {
  const page = await world.signedIn();
  await page.click('#showNewPatient');
  await page.fill('#npName', ' 李四 ');
  await page.selectOption('#npSex', '男');
  await page.click('#npSave');
  await page.locator('#workspace').waitFor();
  assert.deepEqual(world.stub.calls('POST', '/api/patients')[0].body, { name: ' 李四 ', sex: '男', birth_date: '' });
  assert.equal(await page.textContent('#pName'), ' 李四 ');
  assert.equal(await page.locator('#newPatient').isVisible(), false);

  const cases = [
    ['POST /api/patients', (res) => json(res, 422, { error: '姓名必填' }), '姓名必填'],
    ['GET /api/patients', (res) => json(res, 200, []), '找不到剛建立的病人，請重新搜尋'],
  ];
  await page.click('#changePatient');
  await page.click('#showNewPatient');
  assert.equal(await page.inputValue('#npSex'), '女', 'the form opens empty');
  for (const [route, handler, message] of cases) {
    world.stub.route(route, handler);
    await page.click('#npSave');
    await page.locator('#toast').waitFor();
    assert.equal(await page.textContent('#toast'), message);
    assert.equal(await page.locator('#newPatient').isVisible(), true);
    assert.equal(await page.locator('#patientChip').isVisible(), false);
    world.stub.reset();
    await page.evaluate(() => { $('toast').hidden = true; });
  }
});
