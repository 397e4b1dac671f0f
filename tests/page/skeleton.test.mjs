// The document, the themes, and the page's shared helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { useWorld } from './lib/world.mjs';
import { uiDir } from './lib/page.mjs';

const world = useWorld();

test('the document holds every screen with its fixed texts and attributes', async () => {
  const page = await world.open();
  await page.locator('#login').waitFor();
  assert.equal(await page.title(), 'Corvane');
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-Hant-TW');
  assert.equal(await page.evaluate(() => document.body.lastElementChild.outerHTML), '<script src="app.js"></script>');
  assert.equal(await page.evaluate(() => document.querySelectorAll('script:not([src])').length), 0);

  const texts = {
    loginBtn: '登入', mockBadge: '示範模式', changePatient: '換病人', npCancel: '取消', npSave: '建立並開始看診',
    genBtn: '✨ 生成病歷', editBtn: '編輯', histBtn: '版本紀錄', gapTitle: '缺漏檢查', applyGaps: '補充並更新病歷',
    skipGaps: '略過', signBtn: '我已審閱，簽章病歷', copyBtn: '複製病歷，貼到 HIS', newVisitBtn: '下一位',
    showNewPatient: '＋ 新增病人', histClose: '關閉', pinBtn: '📌', logoutBtn: '⎋', npSex: '女男', editPatient: '編輯',
  };
  for (const [id, text] of Object.entries(texts)) assert.equal(await page.textContent('#' + id), text, id);

  const attrs = [
    ['#invite', 'placeholder', '歡迎信中的邀請碼'], ['#invite', 'autocomplete', 'off'], ['#invite', 'autofocus', ''],
    ['#server', 'placeholder', 'https://api.corvane.app'], ['#patientSearch', 'placeholder', '搜尋病人姓名或病歷號…'],
    ['#patientSearch', 'autocomplete', 'off'], ['#npName', 'placeholder', '姓名'], ['#notes', 'rows', '4'],
    ['#notes', 'placeholder', '用速記輸入即可，例如：\n右腰痛3天 搬重物後 舌淡紅苔白 脈弦\n氣滯血瘀 身痛逐瘀湯6g tid 7天\n針 腎俞 大腸俞 委中'],
    ['#mockBadge', 'title', '伺服器未設定 AI 金鑰，AI 內容為示範假資料'], ['#pinBtn', 'title', '視窗置頂'], ['#logoutBtn', 'title', '登出'],
    ['#signBtn', 'title', '我已審閱，簽章病歷（Alt+S）'],
    ['#npBirth', 'placeholder', '出生日期'], ['#npBirth', 'autocomplete', 'off'],
  ];
  for (const [sel, name, value] of attrs) assert.equal(await page.getAttribute(sel, name), value, `${sel} ${name}`);

  const hidden = ['main', 'loginErr', 'mockBadge', 'patientResults', 'patientChip', 'newPatient', 'workspace', 'prevBox',
    'draftCard', 'draftEdit', 'gapCard', 'gapActions', 'signBar', 'doneBar', 'toast'];
  for (const id of hidden) assert.equal(await page.locator('#' + id).getAttribute('hidden'), '', id);
  assert.equal(await page.locator('#empty').getAttribute('hidden'), null);
  assert.equal(await page.evaluate(() => $('npSex').value), '女');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#main > *')].map((e) => e.id || e.className)),
    ['topbar', 'patient-bar', 'newPatient', 'workspace', 'empty']);
  assert.deepEqual(await page.evaluate(() => [...$('workspace').children].map((e) => e.id || e.className)),
    ['prevBox', 'card', 'draftCard', 'gapCard', 'signBar', 'doneBar']);
});

test('the three files stay under 43.5 KB and the default address appears once in the script', () => {
  const sizes = ['index.html', 'style.css', 'app.js'].map((f) => readFileSync(path.join(uiDir, f)).length);
  assert.ok(sizes.reduce((a, b) => a + b) < 43500, `total ${sizes}`);
  const script = readFileSync(path.join(uiDir, 'app.js'), 'utf8');
  assert.equal(script.split('https://api.corvane.app').length, 2);
  assert.ok(script.includes("const DEFAULT_SERVER = 'https://api.corvane.app';"));
});

const COLOURS = {
  light: { bg: 'rgb(244, 247, 248)', text: 'rgb(19, 35, 42)', accent: 'rgb(15, 139, 126)', warn: 'rgb(178, 106, 0)', warnSoft: 'rgb(255, 244, 224)', err: 'rgb(192, 57, 43)' },
  dark: { bg: 'rgb(13, 21, 24)', text: 'rgb(228, 238, 240)', accent: 'rgb(47, 181, 164)', warn: 'rgb(240, 176, 74)', warnSoft: 'rgb(58, 42, 16)', err: 'rgb(255, 122, 107)' },
};

for (const scheme of ['light', 'dark']) {
  test(`every colour token follows the ${scheme} scheme, the caret and markers included`, async () => {
    const page = await world.open({ colorScheme: scheme });
    await page.locator('#login').waitFor();
    await page.evaluate(() => renderRecord('【主訴】腰痛（未記載）', true));
    const got = await page.evaluate(() => {
      const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
      return {
        bg: css('body', 'backgroundColor'), text: css('body', 'color'), accent: css('#loginBtn', 'backgroundColor'),
        heading: css('.h', 'color'), caret: css('.caret', 'backgroundColor'), warn: css('.missing', 'color'),
        warnSoft: css('.missing', 'backgroundColor'), err: css('#loginErr', 'color'), toastBg: css('#toast', 'backgroundColor'),
      };
    });
    const want = COLOURS[scheme];
    assert.deepEqual(got, {
      bg: want.bg, text: want.text, accent: want.accent, heading: want.accent, caret: want.accent, warn: want.warn,
      warnSoft: want.warnSoft, err: want.err, toastBg: want.text,
    });
  });
}

test('the hidden attribute wins over every display rule', async () => {
  const page = await world.open();
  await page.locator('#login').waitFor();
  const display = (sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).display, sel);
  assert.equal(await display('#login'), 'grid');
  assert.equal(await display('#main'), 'none');
  await page.evaluate(() => show('main'));
  assert.equal(await display('#login'), 'none');
  assert.equal(await display('#main'), 'flex');
  assert.equal(await display('#gapActions'), 'none');
  await page.evaluate(() => { $('gapActions').hidden = false; });
  assert.equal(await display('#gapActions'), 'flex');
  await page.evaluate(() => show('neither'));
  assert.deepEqual([await display('#login'), await display('#main')], ['none', 'none']);
});

test('a second toast replaces the first and stays its full 2,600 ms', async () => {
  const page = await world.open({ clock: true });
  await page.locator('#login').waitFor();
  await page.clock.pauseAt(Date.now() + 60000);
  await page.evaluate(() => toast('<b>第一</b>'));
  await page.clock.runFor(1000);
  await page.evaluate(() => toast('第二'));
  await page.clock.runFor(2599);
  assert.equal(await page.locator('#toast').isVisible(), true);
  assert.equal(await page.textContent('#toast'), '第二');
  await page.clock.runFor(2);
  assert.equal(await page.locator('#toast').isVisible(), false);
  await page.evaluate(() => toast('<b>第一</b>'));
  assert.equal(await page.evaluate(() => $('toast').innerHTML), '&lt;b&gt;第一&lt;/b&gt;');
});

test('esc, age and store', async () => {
  const page = await world.open({ clock: { time: new Date('2025-01-01T08:00:00') } });
  await page.locator('#login').waitFor();
  const escaped = await page.evaluate(() => [`<a href="x">Tom & 'Jerry'</a>`, '<<&&', '（未記載）'].map(esc));
  assert.deepEqual(escaped, ['&lt;a href=&quot;x&quot;&gt;Tom &amp; \'Jerry\'&lt;/a&gt;', '&lt;&lt;&amp;&amp;', '（未記載）']);

  assert.deepEqual(await page.evaluate(() => [age('2000-12-31'), age('1980-05-02'), age(''), age(null), age(undefined)]), [24, 44, '', '', '']);
  await page.clock.setSystemTime(new Date('2025-12-31T20:00:00'));
  assert.equal(await page.evaluate(() => age('2000-12-31')), 25);

  const stored = await page.evaluate(() => {
    store.set('x', 'v');
    const before = [store.get('x'), localStorage.getItem('corvane.x')];
    store.set('x', null);
    return [...before, store.get('x'), localStorage.getItem('corvane.x'), store.get('never')];
  });
  assert.deepEqual(stored, ['v', 'v', null, null, null]);
});

test('with storage blocked the page starts signed out on the default address', async () => {
  const context = await world.browser.newContext();
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('blocked', 'SecurityError'); } });
  });
  const page = await context.newPage();
  await page.goto(world.site.origin + '/index.html');
  await page.locator('#login').waitFor();
  assert.equal(await page.inputValue('#server'), 'https://api.corvane.app');
  assert.deepEqual(await page.evaluate(() => { store.set('k', 'v'); return [store.get('k'), state.token]; }), [null, null]);
});
