// The records left unsigned: their count in the top bar, the list that opens one, and the reason
// an overdue signature gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';

const world = useWorld();

const draftVisit = (id, draft, extra) => ({ id, status: 'draft', notes: '', draft, created_at: '2025-06-01 09:00', signed_at: '', ...extra });
const listed = (id, patient, overdue) => ({ id, patient_id: patient.id, patient_name: patient.name, chart_no: patient.chart_no, created_at: '2025-06-01 09:00', overdue });

test('the top bar counts the unsigned records, warns of an overdue one, and opens the one chosen', async () => {
  const [wang, lin] = world.stub.data.patients;
  let page;
  for (const list of [[listed(5, wang, false)], [listed(31, lin, true), listed(5, wang, false)]]) {
    world.stub.data.unsigned = list;
    page = await world.signedIn();
    await page.setViewportSize({ width: 380, height: 860 });
    await page.locator('#unsignedBtn', { hasText: `${list.length} 份未簽` }).waitFor();
    const colour = await page.evaluate(() => getComputedStyle($('unsignedBtn')).color);
    assert.equal(colour === 'rgb(178, 106, 0)', list.some((v) => v.overdue), colour);
    assert.ok(await page.evaluate(() => document.querySelector('.topbar').getBoundingClientRect().height < 50));
  }

  world.stub.data.visits[lin.id] = [draftVisit(40, '【主訴】較新的稿'), draftVisit(31, '【主訴】林的舊稿', { overdue: true })];
  await page.click('#unsignedBtn');
  const rows = page.locator('#unsignedList button');
  assert.deepEqual(await rows.allTextContents(), ['林美華B0022025-06-01 09:00', '王小明A0012025-06-01 09:00']);
  assert.equal(await rows.first().evaluate((row) => getComputedStyle(row).color), 'rgb(178, 106, 0)');
  await rows.first().click();
  await page.locator('#draftView', { hasText: '林的舊稿' }).waitFor();
  assert.equal(await page.textContent('#pName'), '林美華');
  assert.equal(await page.locator('#unsignedList').isVisible(), false);
  assert.equal(world.stub.calls('POST', '/api/visits').length, 0);

  world.stub.data.unsigned = [];
  await page.evaluate(() => loadUnsigned());
  assert.equal(await page.locator('#unsignedBtn').isVisible(), false);
});

test('signing an overdue record asks for the reason, sends it, and the history shows it', async () => {
  world.stub.data.visits[1] = [draftVisit(9, '【主訴】腰痛', { overdue: true })];
  const page = await world.signedIn();
  await openPatient(page, '王小明');
  let reason = '';
  const prompts = [];
  page.on('dialog', (d) => {
    if (d.type() !== 'prompt') return d.accept();
    prompts.push(d.message());
    return d.accept(reason);
  });
  for (const typed of ['', '　 ']) {
    reason = typed;
    await page.evaluate(() => { $('toast').hidden = true; }); // so the wait below sees this attempt's toast
    await page.click('#signBtn');
    await page.click('#signYes');
    await page.locator('#toast', { hasText: '需填寫延遲簽章的原因才能簽章' }).waitFor();
  }
  assert.equal(world.stub.calls('POST', '/api/visits/9/sign').length, 0);

  reason = ' 週末停診，今日補簽 ';
  await page.click('#signBtn');
  await page.click('#signYes');
  await page.locator('#doneBar').waitFor();
  assert.deepEqual(world.stub.calls('POST', '/api/visits/9/sign').map((c) => c.body), [{ reason: '週末停診，今日補簽' }]);
  assert.deepEqual(prompts, Array(3).fill('這份病歷已逾時未簽章，請填寫延遲簽章的原因（必填）：'));

  world.stub.data.history = { revisions: [], audit: [{ at: '2025-06-02 10:00:00', user_name: '陳醫師', action: 'sign', detail: '週末停診，今日補簽' }] };
  await page.click('#histBtn');
  await page.locator('#histDlg').waitFor();
  assert.match(await page.textContent('#histBody'), /陳醫師・簽章 （延遲簽章原因：週末停診，今日補簽）/);
});
