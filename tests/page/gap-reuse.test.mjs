// A gap the previous signed record can answer offers last time's text in one click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld, openPatient } from './lib/world.mjs';

const world = useWorld();
const ADVICE = '避免熬夜，睡前一小時不用手機，每日散步三十分鐘，飲食清淡少油炸，七天後回診';
const GAPS = [
  { field: '主訴', question: '主要不適為何？', reason: '病歷須記載主訴' },
  { field: '脈診', question: '脈象為何？', reason: '四診是辨證的依據', previous: '脈弦細' },
  { field: '醫囑', question: '給了哪些醫囑？', reason: '病歷宜記載醫囑', previous: ADVICE },
];

test('沿用上次 fills its own answer with the whole previous text, which the doctor may edit before it is sent', async () => {
  world.stub.data.gaps = GAPS;
  const page = await world.signedIn();
  await openPatient(page, '王小明');
  await page.fill('#notes', '複診 頭痛改善');
  await page.click('#genBtn');
  await page.locator('#gapTitle', { hasText: '發現 3 項可能缺漏' }).waitFor();

  const buttons = page.locator('.gap button');
  assert.deepEqual(await buttons.allTextContents(), ['沿用上次：脈弦細', `沿用上次：${[...ADVICE].slice(0, 24).join('')}…`]);
  assert.equal(await page.locator('.gap').first().locator('button').count(), 0, 'no previous text, no button');

  await buttons.nth(1).click();
  assert.equal(await page.inputValue('[data-gap="2"]'), ADVICE);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.gap), '2');
  await buttons.nth(0).click();
  await page.fill('[data-gap="1"]', '脈弦細，左關弦');

  world.stub.data.gaps = [];
  await page.click('#applyGaps');
  await page.locator('#gapTitle', { hasText: '✓ 缺漏檢查通過' }).waitFor();
  const [, again] = world.stub.calls('POST', '/api/visits/100/generate');
  assert.deepEqual(again.body.answers, [
    { question: '脈診：脈象為何？', answer: '脈弦細，左關弦' },
    { question: '醫囑：給了哪些醫囑？', answer: ADVICE },
  ]);
});
