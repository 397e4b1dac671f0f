// The gap check and its answers, signing, copying, the history, and the window pin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { json } from './lib/stub.mjs';

const world = useWorld();
const idle = (page) => page.waitForFunction(() => !state.busy);
const visible = (page, id) => page.locator('#' + id).isVisible();
const GAPS = [
  { field: '脈診', question: '脈象為何？', reason: '四診是辨證的依據' },
  { field: '處方', question: '一天幾次？', reason: '用藥份量須與病情相符' },
  { field: '<針灸>', question: '穴位<側別>？', reason: 'a & b' },
];

// Signed in, 王小明's visit open with a generated draft (and the gap check that follows it).
async function draftedPage(options) {
  const page = await world.signedIn(options);
  await openPatient(page, '王小明');
  await page.fill('#notes', '右腰痛3天');
  await page.click('#genBtn');
  await idle(page);
  await page.waitForFunction(() => $('gapStatus').textContent === '');
  return page;
}

test('gaps are listed with a field, question and reason; only answered ones go back with the draft', async () => {
  world.stub.data.gaps = GAPS;
  const page = await draftedPage();
  assert.equal(await page.textContent('#gapTitle'), '發現 3 項可能缺漏');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.gap), '0');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.gap')].map((g) => [g.querySelector('.field').textContent, g.querySelector('.q').textContent, g.querySelector('.why').textContent])),
    GAPS.map((g) => [g.field, g.field + g.question, g.reason]));
  assert.equal(await page.getAttribute('.gap input', 'placeholder'), '輸入補充內容，不需要可留空');

  await page.fill('[data-gap="0"]', '   ');
  await page.click('#applyGaps');
  assert.equal(await page.textContent('#toast'), '請至少填一項，或按「略過」');

  await page.fill('[data-gap="1"]', ' 一天三次 ');
  await page.press('[data-gap="1"]', 'Enter');
  assert.equal(world.stub.calls('POST', '/api/visits/100/generate').length, 1, 'Enter alone sends nothing');
  world.stub.data.gaps = [];
  await page.press('[data-gap="1"]', 'Control+Enter');
  await page.locator('#gapTitle', { hasText: '✓ 缺漏檢查通過' }).waitFor();
  const [, again] = world.stub.calls('POST', '/api/visits/100/generate');
  assert.deepEqual(again.body, {
    notes: '右腰痛3天',
    answers: [{ question: '處方：一天幾次？', answer: '一天三次' }],
    current_draft: world.stub.data.draft,
  });
  assert.equal(await visible(page, 'gapActions'), false);
  assert.equal(await page.textContent('#gapList'), '沒有發現必要項目缺漏，請審閱後簽章。');
});

test('略過 hides the gap card and nothing else', async () => {
  world.stub.data.gaps = GAPS;
  const page = await draftedPage();
  const sent = world.stub.requests.length;
  await page.click('#skipGaps');
  assert.deepEqual([await visible(page, 'gapCard'), await visible(page, 'signBar'), await visible(page, 'draftCard')], [false, true, true]);
  assert.equal(world.stub.requests.length, sent);
});

test('a supplement first saves an open hand edit; a failed save sends nothing', async () => {
  world.stub.data.gaps = GAPS.slice(0, 1);
  const page = await draftedPage();
  await page.fill('[data-gap="0"]', '脈弦');
  await page.click('#editBtn');
  await page.fill('#draftEdit', '【主訴】手改');
  world.stub.route('PUT /api/visits/*', (res) => json(res, 500, { error: '儲存失敗' }));
  await page.click('#applyGaps');
  await page.locator('#toast', { hasText: '儲存失敗' }).waitFor();
  assert.equal(world.stub.calls('POST', '/api/visits/100/generate').length, 1);
  assert.equal(await page.evaluate(() => state.busy), false);
  assert.deepEqual([await visible(page, 'draftEdit'), await visible(page, 'gapCard')], [true, true]);
  assert.equal(await page.inputValue('[data-gap="0"]'), '脈弦');

  world.stub.reset();
  world.stub.data.visits[1] = [{ id: 100, status: 'draft', draft: 'x' }];
  await page.click('#applyGaps');
  await idle(page);
  const [put] = world.stub.calls('PUT', '/api/visits/100');
  assert.deepEqual(put.body, { draft: '【主訴】手改' });
  assert.equal(world.stub.calls('POST', '/api/visits/100/generate')[0].body.current_draft, '【主訴】手改');
  assert.equal(await visible(page, 'draftEdit'), false);
});

test('a failed check shows in its card and never blocks signing', async () => {
  const cases = [
    [(res) => json(res, 500, { error: '規則<載入>失敗' }), '規則<載入>失敗'],
    [(res) => json(res, 200, { gaps: 'none' }), /./],
    [(res) => json(res, 200, { gaps: [{ field: null, question: 'q', reason: 'r' }] }), /./],
  ];
  for (const [handler, message] of cases) {
    world.stub.route('POST /api/visits/*/check', handler);
    const page = await draftedPage();
    assert.equal(await page.textContent('#gapTitle'), '缺漏檢查失敗');
    const text = await page.textContent('#gapList .err');
    if (typeof message === 'string') assert.equal(text, message);
    else assert.match(text, message);
    assert.equal(await page.locator('#gapList .gap').count(), 0);
    assert.deepEqual([await visible(page, 'signBar'), await page.isDisabled('#signBtn')], [true, false]);
    await page.context().close();
  }
});

// Opens the page's sign dialog and reports its question and the button that has focus.
async function askToSign(page, how = () => page.click('#signBtn')) {
  await how();
  await page.locator('#signDlg[open]').waitFor();
  return page.evaluate(() => [$('signMsg').textContent, document.activeElement.id]);
}

test('signing asks with the count of missing items, locks the visit and copies through the bridge', async () => {
  const page = await draftedPage({ bridge: {} });
  // With items missing, 取消 is the default: Enter and Escape both leave the record unsigned.
  for (const key of ['Enter', 'Escape']) {
    assert.deepEqual(await askToSign(page), ['病歷中還有 1 處「未記載」。確定要簽章嗎？簽章後將鎖定。', 'signNo'], key);
    await page.keyboard.press(key);
    await page.locator('#signDlg').waitFor({ state: 'hidden' });
  }
  assert.equal(world.stub.calls('POST', '/api/visits/100/sign').length, 0);
  assert.equal(world.stub.calls('PUT', '/api/visits/100').length, 0);
  assert.equal(await visible(page, 'signBar'), true);

  // With the editor open the edit is saved first and the saved text is what gets counted.
  await page.click('#editBtn');
  await page.fill('#draftEdit', '【主訴】腰痛（未記載）\n【脈診】（未記載）');
  assert.deepEqual(await askToSign(page), ['病歷中還有 2 處「未記載」。確定要簽章嗎？簽章後將鎖定。', 'signNo']);
  await page.click('#signYes');
  await page.locator('#doneBar').waitFor();
  await page.locator('#toast', { hasText: '已複製，可直接貼到 HIS 病歷欄位' }).waitFor();
  assert.deepEqual(world.stub.requests.filter((r) => r.method !== 'GET').slice(-3).map((r) => r.method + ' ' + r.path),
    ['PUT /api/visits/100', 'POST /api/visits/100/sign', 'POST /api/visits/100/copied']);
  const signedDraft = '【主訴】腰痛（未記載）\n【脈診】（未記載）';
  assert.deepEqual(await page.evaluate(() => window.bridgeCalls.filter((c) => c[0] === 'clipboard')), [['clipboard', signedDraft]]);
  assert.equal(await page.textContent('#signedAt'), '2025-06-01 10:30:00');
  for (const [id, shown] of [['signBar', false], ['gapCard', false], ['genBtn', false], ['editBtn', false], ['doneBar', true]]) {
    assert.equal(await visible(page, id), shown, id);
  }
  assert.equal(await page.isDisabled('#notes'), true);

  await page.click('#copyBtn');
  await page.waitForFunction(() => window.bridgeCalls.filter((c) => c[0] === 'clipboard').length === 2);
  await page.click('#newVisitBtn');
  assert.deepEqual([await visible(page, 'workspace'), await visible(page, 'patientPicker')], [false, true]);
  await page.waitForFunction(() => !$('patientResults').hidden);
  assert.equal(world.stub.calls('POST', '/api/visits/100/copied').length, 2);
});

test('clipboard and sign failures', async () => {
  const page = await draftedPage({ bridge: { clipboardFails: true } });
  world.stub.route('POST /api/visits/*/sign', (res) => json(res, 409, { error: '已被其他裝置簽核' }));
  await askToSign(page);
  await page.click('#signYes');
  await page.locator('#toast', { hasText: '已被其他裝置簽核' }).waitFor();
  assert.deepEqual([await visible(page, 'signBar'), await visible(page, 'doneBar')], [true, false]);

  world.stub.reset();
  world.stub.data.visits[1] = [{ id: 100, status: 'draft', draft: 'x' }];
  await askToSign(page);
  await page.click('#signYes');
  await page.locator('#toast', { hasText: '複製失敗，請手動選取病歷文字' }).waitFor();
  assert.equal(await visible(page, 'doneBar'), true);
  assert.equal(await page.evaluate(() => state.visit.status), 'signed');
  assert.equal(world.stub.calls('POST', '/api/visits/100/copied').length, 0);
  await page.evaluate(() => { $('toast').textContent = ''; });
  await page.click('#copyBtn');
  await page.locator('#toast', { hasText: '複製失敗，請手動選取病歷文字' }).waitFor();
});

test('without the bridge the browser clipboard receives the signed text; from the keyboard alone', async () => {
  world.stub.data.draft = '【主訴】右腰痛3天';
  const page = await draftedPage({ permissions: ['clipboard-read', 'clipboard-write'] });
  // Nothing missing: 簽章 is the default, so Alt+S and Enter sign.
  assert.deepEqual(await askToSign(page, () => page.keyboard.press('Alt+S')), ['確定簽章這份病歷嗎？簽章後將鎖定。', 'signYes']);
  await page.keyboard.press('Enter');
  await page.locator('#toast', { hasText: '已複製' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), world.stub.data.draft);
  assert.equal(await page.textContent('#draftCard b'), '已簽署病歷');

  // Copying again and the next patient have their keys too, named in their tooltips.
  assert.deepEqual(await page.evaluate(() => [$('copyBtn').title, $('newVisitBtn').title]), ['複製病歷，貼到 HIS（Alt+C）', '下一位（Alt+N）']);
  await page.evaluate(() => navigator.clipboard.writeText(''));
  const reported = page.waitForResponse((r) => r.url().endsWith('/copied'));
  await page.keyboard.press('Alt+C');
  await reported;
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), world.stub.data.draft);
  await page.keyboard.press('Alt+N');
  await page.locator('#workspace').waitFor({ state: 'hidden' });
});

test('the history lists versions and labelled actions, escaped; a failure opens nothing', async () => {
  world.stub.data.history = {
    revisions: [
      { version: 1, author: 'ai', created_at: '2025-06-01 10:01', content: '【主訴】<腰痛>' },
      { version: 2, author: 'dr-chen', created_at: '2025-06-01 10:05', content: '【主訴】腰痛' },
    ],
    audit: [
      ['login', '登入'], ['create_visit', '建立就診'], ['ai_draft', 'AI 產生草稿'], ['doctor_edit', '醫師修改'],
      ['gap_check', '缺漏檢查'], ['sign', '簽章'], ['copy', '複製到 HIS'], ['archive', 'archive'], ['constructor', 'constructor'],
    ].map(([action], i) => ({ at: `10:0${i}`, user_name: '陳<醫師>', action, detail: i ? '' : 'v&1' })),
  };
  const page = await draftedPage();
  await page.click('#histBtn');
  await page.locator('#histDlg[open]').waitFor();
  const items = await page.evaluate(() => [...document.querySelectorAll('#histBody .hist-item')].map((e) => e.textContent));
  assert.deepEqual(items, [
    'v1・AI 草稿・2025-06-01 10:01【主訴】<腰痛>',
    'v2・醫師修改・2025-06-01 10:05【主訴】腰痛',
    '操作紀錄',
    '10:00・陳<醫師>・登入 v&1', '10:01・陳<醫師>・建立就診 ', '10:02・陳<醫師>・AI 產生草稿 ', '10:03・陳<醫師>・醫師修改 ',
    '10:04・陳<醫師>・缺漏檢查 ', '10:05・陳<醫師>・簽章 ', '10:06・陳<醫師>・複製到 HIS ', '10:07・陳<醫師>・archive ',
    '10:08・陳<醫師>・constructor ',
  ]);
  assert.equal(await page.locator('#histBody pre').count(), 2);
  await page.click('#histClose');
  assert.equal(await page.evaluate(() => $('histDlg').open), false);
  await page.click('#histBtn');
  await page.locator('#histDlg[open]').waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => $('histDlg').open), false);

  for (const handler of [(res) => json(res, 500, { error: 'x' }), (res) => json(res, 200, { revisions: [{ version: 1, content: null }], audit: [] })]) {
    world.stub.route('GET /api/visits/*/history', handler);
    const answered = page.waitForResponse((r) => r.url().endsWith('/history'));
    await page.click('#histBtn');
    await answered;
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.evaluate(() => $('histDlg').open), false);
    assert.equal(await visible(page, 'toast'), false);
  }
});

test('the pin: look, stored value and bridge call, at load and on every toggle', async () => {
  const cases = [
    [{}, false, [['pin', false]]],
    [{ 'corvane.pinned': '1' }, true, [['pin', true]]],
    [{ 'corvane.pinned': 'true' }, false, [['pin', false]]],
  ];
  for (const [storage, pinned, calls] of cases) {
    const page = await world.open({ storage, bridge: {} });
    await page.locator('#login').waitFor();
    assert.equal(await page.evaluate(() => $('pinBtn').classList.contains('on')), pinned);
    assert.equal(await page.getAttribute('#pinBtn', 'title'), pinned ? '取消置頂' : '視窗置頂');
    assert.deepEqual(await page.evaluate(() => window.bridgeCalls), calls);
    await page.context().close();
  }

  const page = await world.signedIn({ bridge: {} });
  await page.click('#pinBtn');
  assert.equal(await page.evaluate(() => localStorage.getItem('corvane.pinned')), '1');
  assert.equal(await page.getAttribute('#pinBtn', 'title'), '取消置頂');
  await page.reload();
  await page.locator('#main').waitFor();
  assert.equal(await page.evaluate(() => $('pinBtn').classList.contains('on')), true);
  assert.deepEqual(await page.evaluate(() => window.bridgeCalls), [['pin', true]]);
  await page.click('#pinBtn');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('corvane.pinned'), window.bridgeCalls]), ['0', [['pin', true], ['pin', false]]]);

  const plain = await world.signedIn();
  await plain.click('#pinBtn');
  assert.deepEqual(await plain.evaluate(() => [localStorage.getItem('corvane.pinned'), $('pinBtn').className, $('pinBtn').title]), ['1', 'icon on', '取消置頂']);
});
