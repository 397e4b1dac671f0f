// The patient's age, the new-patient and edit form, and birth dates typed in either calendar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';
import { json } from './lib/stub.mjs';

const world = useWorld();
const TODAY = new Date('2026-12-14T09:00:00');
const visible = (page, id) => page.locator('#' + id).isVisible();
const metas = (page) => page.evaluate(() => [...document.querySelectorAll('#patientResults button[data-idx] .muted:not(:last-child)')].map((e) => e.textContent));

async function openForm(page) {
  await page.click('#showNewPatient');
  await page.locator('#newPatient').waitFor();
}

test('age counts full years by month and day; no birth date shows no age', async () => {
  const births = ['1990-12-25', '1990-12-14', '1990-12-15', '2000-02-29', '2026-01-01', '', 'unknown'];
  world.stub.data.patients = births.map((birth_date, i) => ({ id: i + 1, name: `病人${i}`, chart_no: `C${i}`, sex: '女', birth_date, last_visit: null }));
  const days = [
    ['2026-12-14T09:00:00', ['C0・女・35 歲', 'C1・女・36 歲', 'C2・女・35 歲', 'C3・女・26 歲', 'C4・女・0 歲', 'C5・女', 'C6・女']],
    ['2026-12-25T09:00:00', ['C0・女・36 歲', 'C1・女・36 歲', 'C2・女・36 歲', 'C3・女・26 歲', 'C4・女・0 歲', 'C5・女', 'C6・女']],
  ];
  const page = await world.signedIn({ clock: { time: new Date(days[0][0]) } });
  for (const [day, want] of days) {
    await page.clock.setSystemTime(new Date(day));
    await page.locator('#patientSearch').blur();
    await page.locator('#patientSearch').focus();
    await page.waitForFunction((first) => document.querySelector('#patientResults button[data-idx] .muted')?.textContent === first, want[0]);
    assert.deepEqual(await metas(page), want, day);
  }
  await openPatient(page, '病人0');
  assert.equal(await page.textContent('#pMeta'), 'C0・女・36 歲');
});

const READINGS = [
  ['1990-12-25', '1990-12-25（民國 79 年）'], ['19901225', '1990-12-25（民國 79 年）'], ['1990/12/25', '1990-12-25（民國 79 年）'],
  ['1990.12.25', '1990-12-25（民國 79 年）'], ['79/12/25', '1990-12-25（民國 79 年）'], ['0791225', '1990-12-25（民國 79 年）'],
  ['791225', '1990-12-25（民國 79 年）'], ['民國79年12月25日', '1990-12-25（民國 79 年）'], ['79年12月25日', '1990-12-25（民國 79 年）'],
  ['民79.12.25', '1990-12-25（民國 79 年）'], [' 79 / 1 / 5 ', '1990-01-05（民國 79 年）'], ['１９９０－１２－２５', '1990-12-25（民國 79 年）'], ['７９／１２／２５', '1990-12-25（民國 79 年）'],
  ['1101231', '2021-12-31（民國 110 年）'], ['89/2/29', '2000-02-29（民國 89 年）'],
  ['1911-06-01', '1911-06-01（民國前 1 年）'], ['1900-01-01', '1900-01-01（民國前 12 年）'], ['1/1/1', '1912-01-01（民國 1 年）'],
  ['2026-12-14', '2026-12-14（民國 115 年）'], ['', '西元或民國皆可，如 79/12/25'],
];
const REFUSALS = [
  ['2026-02-30', '沒有這個日期，請再確認'], ['1990-13-01', '沒有這個日期，請再確認'], ['1990-02-29', '沒有這個日期，請再確認'],
  ['79/0/10', '沒有這個日期，請再確認'], ['0001225', '沒有這個日期，請再確認'], ['2026-12-15', '出生日期不可晚於今天'],
  ['1161231', '出生日期不可晚於今天'], ['1899-12-31', '出生日期不可早於 1900 年'], ['民國1990年1月1日', '請輸入出生日期，例如 1990-12-25 或 79/12/25'],
  ['abc', '請輸入出生日期，例如 1990-12-25 或 79/12/25'], ['12345', '請輸入出生日期，例如 1990-12-25 或 79/12/25'],
  ['199012251', '請輸入出生日期，例如 1990-12-25 或 79/12/25'], ['1990-12', '請輸入出生日期，例如 1990-12-25 或 79/12/25'],
];

test('the birth date field shows what it understood in both calendars, or why it refuses', async () => {
  const page = await world.signedIn({ clock: { time: TODAY } });
  await openForm(page);
  const seen = () => page.evaluate(() => [$('npBirthSeen').textContent, $('npBirthSeen').classList.contains('err')]);
  for (const [typed, shown] of READINGS) {
    await page.fill('#npBirth', typed);
    assert.deepEqual(await seen(), [shown, false], typed);
  }
  for (const [typed, error] of REFUSALS) {
    await page.fill('#npBirth', typed);
    assert.deepEqual(await seen(), [error, true], typed);
  }
});

test('the form saves the ISO date and refuses to save an impossible one', async () => {
  const page = await world.signedIn({ clock: { time: TODAY } });
  await openForm(page);
  await page.fill('#npName', '陳美玲');
  await page.fill('#npBirth', '2026-02-30');
  await page.click('#npSave');
  await page.locator('#toast').waitFor();
  assert.equal(await page.textContent('#toast'), '沒有這個日期，請再確認');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'npBirth');
  assert.equal(world.stub.calls('POST', '/api/patients').length, 0);

  await page.fill('#npBirth', '0791225');
  await page.click('#npSave');
  await page.locator('#workspace').waitFor();
  assert.deepEqual(world.stub.calls('POST', '/api/patients').map((r) => r.body), [{ name: '陳美玲', sex: '女', birth_date: '1990-12-25' }]);
  assert.equal(await page.textContent('#pMeta'), 'N3・女・35 歲');
});

test('the new-patient form opens empty every time but for the typed name', async () => {
  const page = await world.signedIn();
  await openForm(page);
  await page.fill('#npName', '甲');
  await page.selectOption('#npSex', '男');
  await page.fill('#npBirth', '79/12/25');
  await page.click('#npCancel');
  await page.locator('#patientSearch').pressSequentially('陳大文');
  await page.locator('#patientResults button[data-new]', { hasText: '陳大文' }).click();
  assert.deepEqual(await page.evaluate(() => [$('npTitle').textContent, $('npName').value, $('npSex').value, $('npBirth').value, $('npBirthSeen').textContent, $('npChart').textContent]),
    ['新增病人', '陳大文', '女', '', '西元或民國皆可，如 79/12/25', '']);
});

test('editing a patient from the chip: the same form, filled; the chip shows the saved details', async () => {
  world.stub.data.visits[1] = [{ id: 9, status: 'draft', notes: '頭痛', draft: '【主訴】頭痛', created_at: '2026-12-14 09:00', signed_at: null }];
  const page = await world.signedIn({ clock: { time: TODAY } });
  await openPatient(page, '王小明');
  await page.click('#editPatient');
  const form = () => page.evaluate(() => [$('npTitle').textContent, $('npChart').textContent, $('npSave').textContent, $('npName').value, $('npSex').value, $('npBirth').value, $('npBirthSeen').textContent]);
  assert.deepEqual(await form(), ['修改病人資料', '病歷號 A001', '儲存', '王小明', '男', '1980-05-02', '1980-05-02（民國 69 年）']);
  assert.equal(await page.evaluate(() => document.querySelector('#newPatient input[value="A001"]')), null, 'the chart number is not a field');

  world.stub.route('PUT /api/patients/*', (res) => json(res, 422, { error: '姓名不可空白' }));
  await page.fill('#npName', '');
  await page.click('#npSave');
  await page.locator('#toast').waitFor();
  assert.equal(await page.textContent('#toast'), '姓名不可空白');
  assert.equal(await visible(page, 'newPatient'), true);
  assert.equal(await page.textContent('#pName'), '王小明');

  world.stub.reset();
  world.stub.data.history.audit = [{ at: '2026-12-14 09:30', user_name: '陳醫師', action: 'edit_patient', detail: '' }];
  await page.fill('#npName', '王曉明');
  await page.selectOption('#npSex', '女');
  await page.fill('#npBirth', '58/1/2');
  await page.click('#npSave');
  await page.locator('#newPatient').waitFor({ state: 'hidden' });
  assert.deepEqual(world.stub.calls('PUT', '/api/patients/').map((r) => [r.path, r.body]),
    [['/api/patients/1', { name: '王曉明', sex: '女', birth_date: '1969-01-02' }]]);
  assert.equal(world.stub.calls('POST', '/api/patients').length, 0);
  assert.deepEqual([await page.textContent('#pName'), await page.textContent('#pMeta')], ['王曉明', 'A001・女・57 歲']);
  assert.equal(await visible(page, 'workspace'), true);

  await page.click('#histBtn');
  await page.locator('#histDlg').waitFor();
  assert.match(await page.textContent('#histBody'), /陳醫師・修改病人資料/);
});
