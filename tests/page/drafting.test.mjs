// Generating, streaming, rendering and editing a record draft.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { json, chunks, event, holdStream, DRAFT, CODE } from './lib/stub.mjs';

const world = useWorld();
const idle = (page) => page.waitForFunction(() => !state.busy);
const visible = (page, id) => page.locator('#' + id).isVisible();
const view = (page) => page.evaluate(() => $('draftView').innerHTML);

// Signed in, with a visit of 王小明 open; `visit` fields go into the visit the service returns.
async function visitPage(visit = {}, options) {
  world.stub.data.visits[1] = [{ id: 9, status: 'draft', notes: '', draft: null, created_at: '2025-06-01 09:00', signed_at: null, ...visit }];
  const page = await world.signedIn(options);
  await openPatient(page, '王小明');
  return page;
}

test('a draft streams in chunk by chunk, then the final text, the sign bar and the gap check', async () => {
  const page = await visitPage();
  const held = holdStream(world.stub);
  await page.fill('#notes', '  右腰痛3天  ');
  await page.press('#notes', 'Control+Enter');
  await held.opened;
  assert.deepEqual(held.bodies[0], { notes: '右腰痛3天', answers: [], current_draft: null });
  assert.equal(await page.inputValue('#notes'), '  右腰痛3天  ', 'Ctrl+Enter adds no newline');
  assert.deepEqual(await page.evaluate(() => ['genBtn', 'applyGaps', 'skipGaps', 'signBtn', 'editBtn', 'histBtn', 'changePatient'].map((id) => $(id).disabled)),
    [true, true, true, true, true, false, false]);
  assert.equal(await page.evaluate(() => $('draftStatus').innerHTML), '<span class="spinner"></span> AI 撰寫中…');
  assert.equal(await view(page), '<div class="sec"></div><span class="caret"></span>');

  const steps = [
    ['text', '【主訴】右', '<div class="sec"><span class="h">【主訴】</span>右</div><span class="caret"></span>'],
    ['text', '腰痛（未', '<div class="sec"><span class="h">【主訴】</span>右腰痛（未</div><span class="caret"></span>'],
    ['text', '記載）\n<脈', '<div class="sec"><span class="h">【主訴】</span>右腰痛<span class="missing">未記載</span></div><div class="sec">&lt;脈</div><span class="caret"></span>'],
    ['reset', null, '<div class="sec"></div><span class="caret"></span>'],
    ['text', 'B', '<div class="sec">B</div><span class="caret"></span>'],
  ];
  for (const [name, data, html] of steps) {
    held.send(name, data);
    await page.waitForFunction((h) => $('draftView').innerHTML === h, html);
  }
  assert.equal(await visible(page, 'signBar'), false);
  held.send('done', DRAFT);
  held.end();
  await idle(page);
  assert.equal(await page.textContent('#draftView'), DRAFT.replace(/\n/g, '').replace('（未記載）', '未記載'));
  assert.equal(await page.locator('#draftView .caret').count(), 0);
  assert.equal(await page.textContent('#draftStatus'), '');
  assert.equal(await visible(page, 'signBar'), true);
  assert.deepEqual(await page.evaluate(() => [state.visit.draft, state.visit.notes]), [DRAFT, '右腰痛3天']);
  await page.locator('#gapTitle', { hasText: '✓ 缺漏檢查通過' }).waitFor();
  assert.equal(world.stub.calls('POST', '/api/visits/9/check').length, 1);
});

test('record text rendering', async () => {
  const page = await world.open();
  const sec = (inner) => `<div class="sec">${inner}</div>`;
  const h = (name) => `<span class="h">【${name}】</span>`;
  const miss = '<span class="missing">未記載</span>';
  const cases = [
    ['【主訴】頭痛（未記載）', sec(h('主訴') + '頭痛' + miss)],
    ['【】頭痛（未記載）', sec('【】頭痛' + miss)],
    ['主訴【脈】弦', sec('主訴【脈】弦')],
    ['【a】b】c', sec(h('a') + 'b】c')],
    ['【】】x】y', sec(h('】') + 'x】y')],
    ['【（未記載）】（未記載）', sec(h('（未記載）') + miss)],
    ['<b>"&\'', sec('&lt;b&gt;"&amp;\'')],
    ['【主訴】a\r\n【脈】b', sec('【主訴】a\n') + sec(h('脈') + 'b')],
    ['【主\u2028訴】a', sec('【主\u2028訴】a')],
    ['【主訴】a\u2029', sec('【主訴】a\u2029')],
    ['a\n\nb', sec('a') + sec('') + sec('b')],
    ['', sec('')],
  ];
  for (const [text, html] of cases) {
    assert.equal(await page.evaluate((t) => { renderRecord(t, false); return $('draftView').innerHTML; }, text), html, JSON.stringify(text));
  }
  assert.equal(await page.evaluate(() => { renderRecord('', true); return $('draftView').innerHTML; }), sec('') + '<span class="caret"></span>');

  // Streaming prefix by prefix ends exactly where one full render does.
  const text = '【主訴】右腰痛（未記載）\n\n【脈診】弦<細>\r\n【處方】身痛逐瘀湯（未記\n載）\n';
  const [stepwise, whole] = await page.evaluate((t) => {
    renderRecord('', false);
    for (let i = 0; i <= t.length; i++) renderRecord(t.slice(0, i), true);
    const a = $('draftView').innerHTML;
    renderRecord(t, false);
    renderRecord(t, true);
    return [a, $('draftView').innerHTML];
  }, text);
  assert.equal(stepwise, whole);
});

// Lines whose headings, markers, CJK characters and "<" or "&" fall across chunk and byte boundaries.
const LONG_DRAFT = Array.from({ length: 40 }, (_, i) => [
  `【主訴】右腰痛${i}天（未記載）`, '', `【處方】身痛逐瘀湯 6g & 芍藥 <3g>（未記載）（未記載）`, `脈弦【細】（未`,
][i % 4]).join('\n');

test('a long draft streamed chunk by chunk shows, at every step and at "done", what one whole render shows', async () => {
  const page = await visitPage();
  const reference = await world.open();
  const whole = (text, streaming) => reference.evaluate(([t, s]) => {
    renderRecord('', false);
    renderRecord(t, s);
    return $('draftView').innerHTML;
  }, [text, streaming]);
  const held = holdStream(world.stub);
  await page.fill('#notes', '右腰痛');
  await page.click('#genBtn');
  await held.opened;
  for (let end = 5; end - 5 < LONG_DRAFT.length; end += 5) {
    const shown = LONG_DRAFT.slice(0, end);
    // Each event's bytes in two writes, split inside a character wherever the middle byte falls in one.
    const bytes = Buffer.from(event('text', LONG_DRAFT.slice(end - 5, end)));
    held.res.write(bytes.subarray(0, bytes.length >> 1));
    held.res.write(bytes.subarray(bytes.length >> 1));
    await page.waitForFunction((t) => state.preview === t, shown);
    assert.equal(await view(page), await whole(shown, true), JSON.stringify(shown.slice(-12)));
  }
  held.send('done', LONG_DRAFT);
  held.end();
  await idle(page);
  assert.equal(await view(page), await whole(LONG_DRAFT, false));
});

test('failed generations keep the last good draft, show the message and give back the sign bar', async () => {
  const page = await visitPage({ draft: '【主訴】舊稿', notes: '舊' });
  await page.fill('#notes', '新筆記');
  const cases = [
    ['error after text', [event('text', '【主訴】半'), event('error', 'AI 服務暫時無法使用')], 'AI 服務暫時無法使用', '【主訴】舊稿'],
    ['the later error wins', [event('error', '第一'), event('error', '第二')], '第二', '【主訴】舊稿'],
    ['a stream cut short', [event('text', '【主訴】半')], '與伺服器的連線中斷，病歷沒有完成，請重新生成', '【主訴】舊稿'],
    ['an empty error does not count', [event('error', ''), event('text', 'x')], '與伺服器的連線中斷，病歷沒有完成，請重新生成', '【主訴】舊稿'],
    ['error after done keeps the new draft', [event('done', '【主訴】新稿'), event('error', '審查失敗')], '審查失敗', '【主訴】新稿'],
  ];
  for (const [name, parts, message, shown] of cases) {
    world.stub.route('POST /api/visits/*/generate', (res) => chunks(res, parts));
    await page.click('#genBtn');
    await idle(page);
    assert.equal(await page.textContent('#toast'), message, name);
    assert.equal(await page.textContent('#draftView'), shown, name);
    assert.equal(await visible(page, 'draftCard'), true, name);
    assert.equal(await visible(page, 'signBar'), true, name);
    assert.equal(await visible(page, 'gapCard'), false, name);
    assert.equal(await page.textContent('#draftStatus'), '', name);
  }
  world.stub.route('POST /api/visits/*/generate', (res) => json(res, 401, { error: '權杖失效' }));
  await page.click('#genBtn');
  await idle(page);
  assert.equal(await page.textContent('#toast'), '權杖失效');
  assert.equal(await visible(page, 'main'), true, 'a 401 on the stream does not sign out');
  assert.equal(world.stub.calls('POST', '/api/visits/9/check').length, 0);
});

test('without any draft a failed generation hides the card', async () => {
  const page = await visitPage();
  await page.fill('#notes', '筆記');
  for (const parts of [[event('text', '【主訴】半'), event('error', '失敗')], [event('text', '【主訴】半')]]) {
    world.stub.route('POST /api/visits/*/generate', (res) => chunks(res, parts));
    await page.click('#genBtn');
    await idle(page);
    assert.equal(await visible(page, 'draftCard'), false);
    assert.equal(await visible(page, 'signBar'), false);
  }
});

test('notes are required; while busy the button is off and Ctrl+Enter only warns about empty notes', async () => {
  const page = await visitPage();
  await page.fill('#notes', '   ');
  await page.click('#genBtn');
  assert.equal(await page.textContent('#toast'), '請先輸入看診重點');
  const held = holdStream(world.stub);
  await page.fill('#notes', '筆記');
  await page.click('#genBtn');
  await held.opened;
  await page.press('#notes', 'Control+Enter');
  await page.evaluate(() => { $('toast').textContent = ''; });
  await page.fill('#notes', '');
  await page.press('#notes', 'Control+Enter');
  assert.equal(await page.textContent('#toast'), '請先輸入看診重點');
  held.end();
  await idle(page);
  assert.equal(held.bodies.length, 1);
});

test('leaving a visit mid-stream drops the stream and clears the busy state', async () => {
  world.stub.data.visits[2] = [{ id: 20, status: 'draft', notes: '林的筆記', draft: '【主訴】林的稿', created_at: '2025-06-01', signed_at: null }];
  const page = await visitPage();
  for (const leave of ['change', 'logout']) {
    const held = holdStream(world.stub);
    await page.fill('#notes', '王的筆記');
    await page.click('#genBtn');
    await held.opened;
    held.send('text', '【主訴】王');
    await page.waitForFunction(() => $('draftView').textContent.includes('王'));
    if (leave === 'change') {
      await page.click('#changePatient');
    } else {
      await page.click('#logoutBtn');
      await page.fill('#invite', CODE);
      await page.click('#loginBtn');
    }
    await openPatient(page, '林美華');
    assert.equal(await page.evaluate(() => state.busy), false, leave);
    assert.equal(await page.isDisabled('#genBtn'), false, leave);
    held.send('text', '更多王的字');
    held.send('done', '【主訴】王的稿');
    held.end();
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.equal(await page.textContent('#draftView'), '【主訴】林的稿', leave);
    assert.equal(await page.inputValue('#notes'), '林的筆記', leave);
    assert.equal(await page.evaluate(() => state.visit.draft), '【主訴】林的稿', leave);
    assert.equal(await visible(page, 'signBar'), true, leave);
    assert.equal(await visible(page, 'toast'), false, leave);
    assert.equal(world.stub.calls('POST', '/api/visits/9/check').length, 0, leave);
    await page.click('#changePatient');
    await openPatient(page, '王小明');
  }
});

test('hand edits save on closing the editor, trimmed, only when changed', async () => {
  const page = await visitPage({ draft: '【主訴】原稿' });
  await page.click('#editBtn');
  assert.equal(await page.textContent('#editBtn'), '完成');
  assert.deepEqual([await visible(page, 'draftEdit'), await visible(page, 'draftView')], [true, false]);
  assert.equal(await page.inputValue('#draftEdit'), '【主訴】原稿');
  await page.click('#editBtn');
  await page.locator('#toast', { hasText: '已儲存修改' }).waitFor();
  assert.equal(world.stub.calls('PUT', '/api/visits/9').length, 0);

  await page.click('#editBtn');
  await page.fill('#draftEdit', '\n【主訴】改稿（未記載）  ');
  await page.click('#editBtn');
  await page.waitForFunction(() => $('editBtn').textContent === '編輯');
  assert.deepEqual(world.stub.calls('PUT', '/api/visits/9').map((r) => r.body), [{ draft: '【主訴】改稿（未記載）' }]);
  assert.equal(await page.locator('#draftView .missing').count(), 1);

  world.stub.route('PUT /api/visits/*', (res) => json(res, 409, { error: '病歷已鎖定' }));
  await page.click('#editBtn');
  await page.fill('#draftEdit', '再改');
  await page.click('#editBtn');
  await page.locator('#toast', { hasText: '病歷已鎖定' }).waitFor();
  assert.equal(await visible(page, 'draftEdit'), true);
  assert.equal(await page.inputValue('#draftEdit'), '再改');

  // A generation without answers leaves the open editor alone.
  await page.fill('#notes', '筆記');
  await page.click('#genBtn');
  await idle(page);
  assert.equal(await visible(page, 'draftEdit'), true);
  assert.equal(await page.inputValue('#draftEdit'), '再改');
  assert.equal(world.stub.calls('PUT', '/api/visits/9').length, 2);
});

test('a signed visit opens locked, with the done bar and its time', async () => {
  const page = await visitPage();
  await page.evaluate(() => {
    state.visit = { id: 9, status: 'signed', notes: '舊筆記', draft: '【主訴】已簽', signed_at: '2025-06-01T10:30:00+08:00' };
    loadVisit();
  });
  assert.equal(await page.isDisabled('#notes'), true);
  assert.equal(await page.inputValue('#notes'), '舊筆記');
  for (const [id, shown] of [['genBtn', false], ['editBtn', false], ['histBtn', true], ['signBar', false], ['doneBar', true], ['draftCard', true]]) {
    assert.equal(await visible(page, id), shown, id);
  }
  assert.equal(await page.textContent('#signedAt'), '2025-06-01T10:30:00+08:00');
});
