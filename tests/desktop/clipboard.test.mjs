// Clipboard text holding U+0000: the system clipboard would end it there, so the copy fails as
// a whole and the page says so, instead of a record pasted cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { programForFile } from './lib/program.mjs';
import { readClipboard } from './lib/x11.mjs';
import { waitFor } from '../lib/processes.mjs';

const fx = programForFile();
const page = (script) => fx.program.session.execute(script);

test('text holding U+0000 is refused whole, and the page reports the failed copy', { timeout: 30_000 }, async () => {
  await page(`await window.corvaneNative.clipboard.writeText('before')`);
  const outcome = await page(`
    try {
      await window.corvaneNative.clipboard.writeText('【主訴】頭痛\\u0000三天');
      return 'resolved';
    } catch (error) {
      return error.message;
    }`);
  assert.match(outcome, /^corvane bridge: clipboard\.writeText cannot carry U\+0000$/);
  assert.equal(await readClipboard(fx.display), 'before');

  await page(`state.visit = { id: 0, draft: '【主訴】頭痛\\u0000三天' }; copy();`);
  await waitFor(async () => (await page("return $('toast').textContent")) === '複製失敗，請手動選取病歷文字',
    { what: 'the copy failure toast' });
  assert.equal(await readClipboard(fx.display), 'before');
});
