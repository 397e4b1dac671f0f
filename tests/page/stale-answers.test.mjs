// Answers that arrive late: only the latest search fills the list, and nothing answered for a
// patient or visit the doctor has left is shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';

const world = useWorld();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const names = (page) => page.evaluate(() => [...document.querySelectorAll('#patientResults b')].map((b) => b.textContent));

// Delays the answer to each search by the milliseconds given for its query.
function slowSearch(delays) {
  const normal = world.stub.routes['GET /api/patients'];
  world.stub.route('GET /api/patients', async (res, ctx) => {
    await sleep(delays[ctx.url.searchParams.get('q')] ?? 0);
    normal(res, ctx);
  });
}

test('only the latest search fills the list and Enter opens from it, whatever order answers arrive in', async () => {
  const cases = [
    // The empty search that 換病人 starts answers after the typed one.
    { delays: { '': 800 }, type: '林' },
    // The first typed query answers after the doctor has typed over it.
    { delays: { '王': 500, '林': 900 }, type: '王', retype: '林' },
  ];
  for (const { delays, type, retype } of cases) {
    const page = await world.signedIn();
    await openPatient(page, '王小明');
    slowSearch(delays);
    await page.click('#changePatient');
    await page.locator('#patientSearch').pressSequentially(type);
    if (retype) {
      await sleep(300);
      await page.fill('#patientSearch', retype);
    }
    const wanted = retype || type;
    await page.waitForFunction((q) => $('patientResults').textContent.includes(`「${q}」`), wanted, { timeout: 5000 });
    await sleep(Math.max(...Object.values(delays)) + 200);
    assert.deepEqual(await names(page), ['林美華'], JSON.stringify(delays));
    await page.keyboard.press('Enter');
    await page.locator('#workspace').waitFor();
    assert.equal(await page.textContent('#pName'), '林美華', JSON.stringify(delays));
    await page.context().close();
  }
});

test('a history or gap check answered after the doctor left the visit shows nothing', async () => {
  world.stub.data.visits[1] = [{ id: 9, status: 'draft', notes: '筆記', draft: '【主訴】王的稿', created_at: '2025-06-01', signed_at: null }];
  world.stub.data.gaps = [{ field: '脈診', question: '脈象為何？', reason: '四診是辨證的依據' }];
  const page = await world.signedIn();
  let release;
  // Only the first of each: generating reads the history too, to learn whether the doctor edited last.
  for (const route of ['GET /api/visits/*/history', 'POST /api/visits/*/check']) {
    const normal = world.stub.routes[route];
    let held = false;
    world.stub.route(route, async (res, ctx) => {
      if (ctx.ids[0] === '9' && !held) {
        held = true;
        await new Promise((r) => { release = r; });
      }
      normal(res, ctx);
    });
  }
  const leaveFor林 = async () => {
    await page.click('#changePatient');
    await openPatient(page, '林美華');
  };

  await openPatient(page, '王小明');
  await page.click('#histBtn');
  await leaveFor林();
  const history = page.waitForResponse((r) => r.url().endsWith('/visits/9/history'));
  release();
  await history;
  await sleep(100);
  assert.equal(await page.evaluate(() => $('histDlg').open), false);

  await page.click('#changePatient');
  await openPatient(page, '王小明');
  await page.fill('#notes', '右腰痛');
  await page.click('#genBtn');
  await page.waitForFunction(() => $('gapStatus').textContent.includes('檢查中'));
  await leaveFor林();
  await page.fill('#notes', '林的筆記');
  const check = page.waitForResponse((r) => r.url().endsWith('/visits/9/check'));
  release();
  await check;
  await sleep(100);
  assert.equal(await page.locator('#gapCard').isVisible(), false);
  assert.equal(await page.textContent('#pName'), '林美華');
  assert.equal(await page.locator('#gapList .gap').count(), 0);
});
