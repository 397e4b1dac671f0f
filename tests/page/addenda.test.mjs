// Corrections to a signed record: the editor from the done bar and from the previous record, the
// confirmation, the addendum shown under the signed text, the whole text copied, and the history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { json } from './lib/stub.mjs';

const world = useWorld();

const SIGNED = '【主訴】右腰痛3天\n【處方】身痛逐瘀湯 6g tid 7天';
const EARLIER = { id: 3, text: '舌淡紅，苔薄白', reason: '漏記舌診', author: '陳醫師', created_at: '2025-05-20 09:40' };
const visit = (id, status, extra) => ({ id, status, notes: '', draft: SIGNED, created_at: '2025-05-20 09:00', signed_at: '', addenda: [], ...extra });
const clipboard = (page) => page.evaluate(() => window.bridgeCalls.filter((c) => c[0] === 'clipboard').map((c) => c[1]));
const addendaShown = (page, id) => page.locator(`#${id} .addendum`).allTextContents();

// Signed in with the bridge, 王小明 open, every confirmation accepted and its message kept.
async function patientPage() {
  const page = await world.signedIn({ bridge: {} });
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    d.accept();
  });
  await openPatient(page, '王小明');
  return { page, asked };
}

async function write(page, text, reason) {
  await page.fill('#addText', text);
  await page.fill('#addReason', reason);
  await page.click('#addSave');
}

test('an addendum is confirmed, sent, shown under the signed text and copied with it', async () => {
  const cases = [
    {
      where: 'the done bar after signing',
      visits: [visit(9, 'draft')],
      id: 9,
      before: [],
      shownIn: 'addendaView',
      async open(page) {
        await page.click('#signBtn');
        await page.click('#signYes');
        await page.locator('#doneBar').waitFor();
        await page.click('#addendumBtn');
      },
    },
    {
      where: 'the previous record box',
      visits: [visit(7, 'signed', { addenda: [EARLIER] })],
      id: 7,
      before: [EARLIER],
      shownIn: 'prevAddenda',
      async open(page) {
        await page.click('#prevBox summary');
        await page.click('#prevBox button:text-is("補充／更正")');
      },
    },
  ];
  for (const c of cases) {
    world.stub.reset();
    world.stub.data.visits[1] = c.visits;
    const { page, asked } = await patientPage();
    await c.open(page);
    await page.locator('#addDlg[open]').waitFor();
    assert.equal(await page.textContent('#addFor'), '2025-05-20 的病歷', c.where);
    await write(page, ' 川芎茶調散改為 4g\n另囑避風 ', ' 劑量誤植 ');
    await page.locator('#toast', { hasText: '已複製，可直接貼到 HIS 病歷欄位' }).waitFor();

    assert.equal(asked.at(-1), '確定簽章這則補充／更正嗎？簽章後將無法修改。', c.where);
    assert.deepEqual(world.stub.calls('POST', `/api/visits/${c.id}/addenda`).map((r) => r.body),
      [{ text: '川芎茶調散改為 4g\n另囑避風', reason: '劑量誤植' }], c.where);
    assert.equal(await page.evaluate(() => $('addDlg').open), false);
    const added = '【補充／更正 2025-06-01 10:32 陳醫師】川芎茶調散改為 4g\n另囑避風（原因：劑量誤植）';
    const earlier = c.before.map(() => '【補充／更正 2025-05-20 09:40 陳醫師】舌淡紅，苔薄白（原因：漏記舌診）');
    assert.deepEqual(await addendaShown(page, c.shownIn), [...earlier, added], c.where);
    const whole = [SIGNED, ...earlier, added].join('\n');
    assert.equal((await clipboard(page)).at(-1), whole, c.where);
    assert.equal(world.stub.calls('POST', `/api/visits/${c.id}/copied`).length > 0, true, c.where);
    if (c.id === 9) {
      assert.equal(await page.textContent('#draftView'), SIGNED.replace('\n', ''));
      await page.click('#copyBtn');
      await page.waitForFunction(() => window.bridgeCalls.filter((c) => c[0] === 'clipboard').length === 3);
      assert.equal((await clipboard(page)).at(-1), whole);
    }
    await page.context().close();
  }
});

test('an empty text or reason is refused on the page; a service error shows in the editor', async () => {
  world.stub.data.visits[1] = [visit(7, 'signed')];
  const { page, asked } = await patientPage();
  await page.click('#prevBox summary');
  await page.click('#prevAddBtn');
  for (const [text, reason, message] of [['', '漏記', '請輸入補充／更正的內容'], ['舌淡紅', ' 　', '請輸入補充／更正的原因']]) {
    await write(page, text, reason);
    assert.equal(await page.textContent('#addErr'), message);
  }
  assert.deepEqual(asked, []);
  assert.equal(world.stub.calls('POST', '/api/visits/7/addenda').length, 0);

  world.stub.route('POST /api/visits/*/addenda', (res) => json(res, 409, { error: '這次看診尚未簽核，請直接修改病歷草稿' }));
  await write(page, '舌淡紅', '漏記舌診');
  await page.locator('#addErr', { hasText: '這次看診尚未簽核，請直接修改病歷草稿' }).waitFor();
  assert.equal(await page.evaluate(() => $('addDlg').open), true);
  assert.deepEqual([await page.isDisabled('#addSave'), await page.inputValue('#addText')], [false, '舌淡紅']);
  assert.deepEqual(await addendaShown(page, 'prevAddenda'), []);
  assert.deepEqual(await clipboard(page), []);

  await page.click('#addClose');
  assert.equal(await page.evaluate(() => $('addDlg').open), false);
});

test('the history labels the addendum action and lists the addenda', async () => {
  world.stub.data.visits[1] = [visit(9, 'draft')];
  world.stub.data.history = {
    revisions: [{ version: 1, author: 'ai', created_at: '2025-05-20 09:01', content: SIGNED }],
    audit: [{ at: '2025-05-21 08:00', user_name: '陳醫師', action: 'addendum', detail: '#3' }],
    addenda: [EARLIER],
  };
  const { page } = await patientPage();
  await page.click('#histBtn');
  await page.locator('#histDlg[open]').waitFor();
  assert.deepEqual(await addendaShown(page, 'histBody'), ['【補充／更正 2025-05-20 09:40 陳醫師】舌淡紅，苔薄白（原因：漏記舌診）']);
  assert.equal((await page.locator('#histBody .hist-item').allTextContents()).at(-1), '2025-05-21 08:00・陳醫師・補充／更正 #3');
});
