// A broken connection reads the same in Chinese wherever it shows, whatever the web view called it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { event, CODE } from './lib/stub.mjs';

const world = useWorld();
const OFFLINE = '無法連線到伺服器，請檢查網路後再試';
const visible = (page, id) => page.locator('#' + id).isVisible();
const saved = { id: 9, status: 'draft', notes: '腰痛', draft: '【主訴】舊稿', created_at: '2025-06-01 09:00', signed_at: null };

// Each way a request can break: Chromium's own aborts, and the words WebKit and Firefox reject with.
const KINDS = [
  ['no connection', { abort: 'internetdisconnected' }],
  ['a timeout', { abort: 'timedout' }],
  ['a refused connection', { abort: 'connectionrefused' }],
  ['WebKit', { message: 'Load failed' }],
  ['Firefox', { message: 'NetworkError when attempting to fetch resource.' }],
];

async function cut(page, { abort, message }) {
  if (abort) return page.route(world.stub.url + '/**', (route) => route.abort(abort));
  await page.evaluate((m) => {
    window.realFetch ??= window.fetch;
    window.fetch = () => Promise.reject(new TypeError(m));
  }, message);
}

async function mend(page, { abort }) {
  if (abort) return page.unrouteAll();
  await page.evaluate(() => { window.fetch = window.realFetch; });
}

test('every transport failure shows one Chinese text: search list, toast, gap card, sign-in', async () => {
  for (const [kind, how] of KINDS) {
    world.stub.data.visits[1] = [{ ...saved }];
    const page = await world.signedIn();
    await cut(page, how);
    await page.locator('#patientSearch').pressSequentially('王');
    await page.locator('#patientResults .err', { hasText: OFFLINE }).waitFor();
    assert.equal(await page.locator('#patientResults button').count(), 0, `${kind}: no offer to register`);

    await mend(page, how);
    await page.fill('#patientSearch', '');
    await openPatient(page, '王小明');
    await cut(page, how);
    await page.click('#genBtn');
    await page.locator('#toast', { hasText: OFFLINE }).waitFor();
    assert.equal(await visible(page, 'signBar'), true, `${kind}: the saved draft can still be signed`);
    await page.evaluate(() => checkGaps());
    await page.locator('#gapList .err', { hasText: OFFLINE }).waitFor();

    await page.click('#logoutBtn');
    await page.fill('#invite', CODE);
    await page.click('#loginBtn');
    await page.locator('#loginErr', { hasText: '無法連線到伺服器，請確認網址' }).waitFor();
    await page.context().close();
  }
});

test('a stream the network cuts says the connection broke, and the saved draft can be signed', async () => {
  world.stub.data.visits[1] = [{ ...saved }];
  world.stub.route('POST /api/visits/*/generate', (res) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write(event('text', '【主訴】半'));
    setTimeout(() => res.destroy(), 20);
  });
  const page = await world.signedIn();
  await openPatient(page, '王小明');
  await page.click('#genBtn');
  await page.waitForFunction(() => !state.busy);
  assert.equal(await page.textContent('#toast'), '與伺服器的連線中斷，病歷沒有完成，請重新生成');
  assert.equal(await page.textContent('#draftView'), '【主訴】舊稿');
  assert.equal(await visible(page, 'signBar'), true);
});
