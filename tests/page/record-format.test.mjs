// The page's record marks are the ones of the table the service is built from.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useWorld } from './lib/world.mjs';

const world = useWorld();

const table = readFileSync(new URL('../../service/domain/data/record_format.tsv', import.meta.url), 'utf8');
const marks = Object.fromEntries(table.split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t')));

test('the staged script renders and counts records with the table\'s heading and missing marks', async () => {
  const { heading_open: open, heading_close: close, missing_open, missing_word: word, missing_close } = marks;
  const missing = missing_open + word + missing_close;
  const page = await world.open();
  await page.locator('#login').waitFor();
  const [counted, line] = await page.evaluate(([open, close, missing]) =>
    [MISSING, recordLine(`${open}名${close}a${missing}`).html], [open, close, missing]);
  assert.equal(counted, missing);
  assert.equal(line, `<div class="sec"><span class="h">${open}名${close}</span>a<span class="missing">${word}</span></div>`);
});

// The marker's brackets are common punctuation; its word and the heading marks are not.
test('the script in the source tree holds no copy of the heading marks or the missing word', () => {
  const source = readFileSync(new URL('../../desktop/ui/app.js', import.meta.url), 'utf8');
  for (const key of ['heading_open', 'heading_close', 'missing_word']) assert.ok(!source.includes(marks[key]), key);
});
