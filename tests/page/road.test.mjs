// One whole visit against the real record service in demo mode, from the invitation code to
// the next patient.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { servePage, launchBrowser, openPage } from './lib/page.mjs';
import { startService } from '../lib/service.mjs';

let site;
let service;
let browser;

before(async () => {
  site = await servePage();
  // A pause between chunks long enough that the page renders the draft while it streams.
  service = await startService({ chunkMs: 15 });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
  await site?.close();
});

const count = (text, part) => text.split(part).length - 1;

test('the road of one visit', async () => {
  const { token } = await service.call(null, 'POST', '/login', { invite_code: service.code });
  let patient;
  let previous;
  for (const p of await service.call(token, 'GET', '/patients?q=')) {
    const visits = await service.call(token, 'GET', `/patients/${p.id}/visits`);
    previous = visits.find((v) => v.status === 'signed');
    if (previous && !visits.some((v) => v.status === 'draft')) {
      patient = p;
      break;
    }
  }
  assert.ok(patient, 'the demo clinic has a patient with a signed visit');

  const page = await openPage(browser, site.origin, { permissions: ['clipboard-read', 'clipboard-write'] });
  await page.locator('#login').waitFor();
  await page.click('summary');
  await page.fill('#server', service.url);
  await page.locator('#invite').focus();
  await page.keyboard.type(service.code);
  await page.keyboard.press('Enter');
  await page.locator('#main').waitFor();
  assert.match(await page.textContent('#who'), /.+・.+/);

  // Keyboard only: the search field has the focus after sign-in.
  await page.keyboard.type(patient.chart_no);
  await page.waitForFunction((no) => {
    const active = document.querySelector('#patientResults:not([hidden]) button.active');
    return active && active.textContent.includes(no);
  }, patient.chart_no);
  await page.keyboard.press('Enter');
  await page.locator('#workspace').waitFor();
  assert.equal(await page.textContent('#pName'), patient.name);
  assert.equal(await page.textContent('#pType'), '複診');
  assert.equal(await page.textContent('#prevText'), previous.draft);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'notes');

  // Watch every render of the draft view while the AI writes.
  await page.evaluate(() => {
    window.renders = [];
    new MutationObserver(() => {
      const v = $('draftView');
      window.renders.push({ caret: !!v.querySelector('.caret'), headings: v.querySelectorAll('.h').length, length: v.textContent.length });
    }).observe($('draftView'), { childList: true, subtree: true, characterData: true });
  });
  await page.keyboard.type('右腰痛3天 搬重物後 舌淡紅苔白 身痛逐瘀湯6g tid 7天 針 腎俞 大腸俞 委中');
  await page.keyboard.press('Control+Enter');
  await page.locator('#gapTitle', { hasText: /^發現 \d+ 項可能缺漏$/ }).waitFor({ timeout: 30000 });
  const renders = await page.evaluate(() => window.renders);
  const streaming = renders.filter((r) => r.caret && r.headings > 0);
  assert.ok(streaming.length > 5, `streamed renders: ${streaming.length}`);
  assert.ok(streaming.some((r, i) => i > 0 && r.length > streaming[i - 1].length), 'the text grows while it streams');
  assert.equal(renders.at(-1).caret, false);
  const first = await page.evaluate(() => state.visit.draft);
  assert.ok(count(first, '（未記載）') > 0);
  assert.equal(await page.locator('#draftView .missing').count(), count(first, '（未記載）'));
  assert.equal(await page.locator('#signBar').isVisible(), true);

  // Answer the first gap and get the regenerated draft, checked again.
  const question = await page.evaluate(() => state.gaps[0].field + '：' + state.gaps[0].question);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.gap), '0');
  await page.keyboard.type('脈弦細');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction((draft) => !state.busy && state.visit.draft !== draft && $('gapStatus').textContent === '', first, { timeout: 30000 });
  await page.locator('#gapTitle', { hasText: /缺漏/ }).waitFor();
  const second = await page.evaluate(() => state.visit.draft);
  assert.ok(second.includes('脈弦細'), `${question} folded into:\n${second}`);

  // Edit by hand, then sign after the confirmation that counts the missing items.
  await page.click('#editBtn');
  await page.locator('#draftEdit').press('Control+End');
  await page.keyboard.type('\n【醫囑】避免提重物，一週後回診');
  await page.click('#editBtn');
  await page.locator('#toast', { hasText: '已儲存修改' }).waitFor();
  const edited = await page.evaluate(() => state.visit.draft);
  assert.ok(edited.endsWith('【醫囑】避免提重物，一週後回診'));
  const missing = count(edited, '（未記載）');
  await page.click('#signBtn');
  await page.locator('#signDlg[open]').waitFor();
  assert.equal(await page.textContent('#signMsg'), missing > 0
    ? `病歷中還有 ${missing} 處「未記載」。確定要簽章嗎？簽章後將鎖定。`
    : '確定簽章這份病歷嗎？簽章後將鎖定。');
  await page.click('#signYes');
  await page.locator('#doneBar').waitFor();
  await page.locator('#toast', { hasText: '已複製，可直接貼到 HIS 病歷欄位' }).waitFor();
  assert.equal(await page.evaluate(() => state.visit.status), 'signed');
  assert.ok((await page.textContent('#signedAt')).length > 0);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), edited);

  // The history: every version of the draft, then the actions, the copy report among them.
  const visitId = await page.evaluate(() => state.visit.id);
  for (let i = 0; i < 50; i++) {
    const { audit } = await service.call(token, 'GET', `/visits/${visitId}/history`);
    if (audit.some((a) => a.action === 'copy')) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  await page.click('#histBtn');
  await page.locator('#histDlg[open]').waitFor();
  const items = await page.evaluate(() => [...document.querySelectorAll('#histBody .hist-item')].map((e) => e.textContent));
  const versions = items.slice(0, items.indexOf('操作紀錄'));
  assert.ok(versions.filter((t) => t.includes('AI 草稿')).length >= 2, versions.join('\n'));
  assert.ok(versions.some((t) => t.includes('醫師修改') && t.endsWith(edited)), versions.join('\n'));
  const actions = items.slice(items.indexOf('操作紀錄') + 1).join('\n');
  for (const label of ['建立就診', 'AI 產生草稿', '缺漏檢查', '醫師修改', '簽章', '複製到 HIS']) assert.ok(actions.includes(label), label + ' in\n' + actions);
  await page.keyboard.press('Escape');

  await page.click('#newVisitBtn');
  await page.waitForFunction(() => !$('patientResults').hidden && document.activeElement.id === 'patientSearch');
  assert.equal(await page.locator('#workspace').isVisible(), false);
});
