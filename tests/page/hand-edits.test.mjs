// Generating again from the notes replaces the draft, so the doctor's own changes go only with consent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { DRAFT } from './lib/stub.mjs';

const world = useWorld();
const ASK = '重新生成會取代您手動修改的內容，確定？';
const STORED = '【主訴】腰痛\n【醫囑】多喝水';
const revision = (version, author) => ({ version, author, created_at: '2025-06-01 09:0' + version, content: STORED });

const CASES = [
  { name: 'a saved hand edit', revisions: [revision(1, 'ai'), revision(2, 'doctor')], typed: null, asks: true },
  { name: 'unsaved text in the editor', revisions: [revision(1, 'ai')], typed: STORED + '\n【針灸】腎俞', asks: true },
  { name: 'an unchanged editor', revisions: [revision(1, 'ai')], typed: STORED, asks: false },
  { name: 'the AI\'s own draft', revisions: [revision(1, 'ai')], typed: null, asks: false },
];

async function visitWith({ revisions, typed }) {
  world.stub.data.visits[1] = [{ id: 9, status: 'draft', notes: '腰痛', draft: STORED, created_at: '2025-06-01 09:00', signed_at: null }];
  world.stub.data.history = { revisions, audit: [] };
  const page = await world.signedIn();
  await openPatient(page, '王小明');
  if (typed !== null) {
    await page.click('#editBtn');
    await page.fill('#draftEdit', typed);
  }
  return page;
}

test('generating over the doctor\'s changes asks first; 取消 changes nothing', async () => {
  for (const c of CASES) {
    world.stub.reset();
    const page = await visitWith(c);
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      d.dismiss();
    });
    await page.fill('#notes', '腰痛 加針灸');
    await page.click('#genBtn');
    await page.waitForFunction(() => !state.busy);
    if (c.asks) {
      assert.deepEqual(asked, [ASK], c.name);
      assert.equal(world.stub.calls('POST', '/api/visits/9/generate').length, 0, c.name);
      assert.equal(await page.inputValue('#notes'), '腰痛 加針灸', c.name);
      assert.equal(await page.evaluate(() => state.visit.draft), STORED, c.name);
      assert.equal(await page.locator('#draftEdit').isVisible(), c.typed !== null, c.name);
      if (c.typed !== null) assert.equal(await page.inputValue('#draftEdit'), c.typed, c.name);
    } else {
      assert.deepEqual(asked, [], c.name);
      await page.locator('#draftView', { hasText: '身痛逐瘀湯' }).waitFor({ state: 'attached' });
    }
    assert.equal(world.stub.calls('PUT', '/api/visits/9').length, 0, c.name);
    await page.context().close();
  }
});

test('agreeing regenerates and drops the editor\'s text, so a later close cannot bring it back', async () => {
  const page = await visitWith(CASES[1]);
  page.on('dialog', (d) => d.accept());
  await page.click('#genBtn');
  await page.waitForFunction(() => !state.busy);
  assert.equal(await page.evaluate(() => state.visit.draft), DRAFT);
  assert.deepEqual(world.stub.calls('POST', '/api/visits/9/generate').map((r) => r.body.current_draft), [null]);
  assert.equal(await page.locator('#draftEdit').isVisible(), false);
  assert.equal(await page.textContent('#editBtn'), '編輯');
  assert.equal(world.stub.calls('PUT', '/api/visits/9').length, 0);
});
