// The page bridge in the real program: clipboard text, always-on-top, and refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { programForFile, WINDOW_TITLE } from './lib/program.mjs';
import { readClipboard, windowState, windowSize, waitForWindow } from './lib/x11.mjs';
import { waitFor } from '../lib/processes.mjs';

const fx = programForFile();

// Runs an async expression in the page and reports how its promise settled.
const settle = (expression) => fx.program.session.execute(`
  try {
    const value = await (${expression});
    return { resolved: true, value: value === undefined ? 'undefined' : value };
  } catch (error) {
    return { resolved: false, error: error instanceof Error ? error.message : String(error) };
  }`);

test('writes exactly the given text to the clipboard, then resolves', { timeout: 30_000 }, async () => {
  for (const text of ['【主訴】頭痛三天，夜寐不安\n【舌診】舌淡紅，苔薄白\n（未記載）', 'plain ASCII']) {
    const outcome = await settle(`window.corvaneNative.clipboard.writeText(${JSON.stringify(text)})`);
    assert.deepEqual(outcome, { resolved: true, value: 'undefined' });
    assert.equal(await readClipboard(fx.display), text);
  }
});

test('sets and clears always-on-top on its own window', { timeout: 30_000 }, async () => {
  for (const flag of [true, false]) {
    const outcome = await settle(`window.corvaneNative.window.current().setAlwaysOnTop(${flag})`);
    assert.deepEqual(outcome, { resolved: true, value: 'undefined' });
    await waitFor(async () => (await windowState(fx.display, fx.program.windowId)).includes('_NET_WM_STATE_ABOVE') === flag,
      { what: `_NET_WM_STATE_ABOVE ${flag ? 'set' : 'cleared'}` });
  }
});

test('refuses every other call with a rejected promise, and nothing happens', { timeout: 30_000 }, async () => {
  await settle(`window.corvaneNative.clipboard.writeText('before')`);
  const post = (message) => `window.webkit.messageHandlers.corvane.postMessage(${message})`;
  const refused = [
    post(`{ op: 'clipboard.readText', args: [] }`),
    post(`{ op: 'window.setSize', args: [200, 200] }`),
    post(`{ op: 'window.close', args: [] }`),
    post(`{ op: 'window.setTitle', args: ['x'] }`),
    post(`{ op: 'no.such.thing', args: [] }`),
    post(`{ op: 'clipboard.writeText', args: ['forged'] }`),
    post(`{ key: '0123456789abcdef0123456789abcdef', op: 'clipboard.writeText', args: ['guessed'] }`),
    post(`'clipboard.writeText'`),
    post(`null`),
    `window.corvaneNative.clipboard.writeText(42)`,
    `window.corvaneNative.clipboard.writeText()`,
    `window.corvaneNative.window.current().setAlwaysOnTop('yes')`,
    `window.corvaneNative.window.current().setAlwaysOnTop(1)`,
  ];
  for (const call of refused) {
    const outcome = await settle(call);
    assert.equal(outcome.resolved, false, call);
    assert.match(outcome.error, /corvane bridge: /, call);
  }
  assert.equal(await readClipboard(fx.display), 'before');
  assert.deepEqual(await windowSize(fx.display, fx.program.windowId), { width: 460, height: 860 });
  assert.equal(await waitForWindow(fx.display, WINDOW_TITLE), fx.program.windowId);
  assert.ok(!(await windowState(fx.display, fx.program.windowId)).includes('_NET_WM_STATE_ABOVE'));
});

test('every call settles: arguments other than a plain string or boolean are refused at once', { timeout: 30_000 }, async () => {
  await settle(`window.corvaneNative.clipboard.writeText('before')`);
  const bridge = 'window.corvaneNative';
  const calls = [
    `${bridge}.clipboard.writeText(() => 1)`,
    `${bridge}.clipboard.writeText(Symbol('x'))`,
    `${bridge}.clipboard.writeText({ toString: () => 'x' })`,
    `${bridge}.clipboard.writeText(new String('x'))`,
    `${bridge}.window.current().setAlwaysOnTop(new Boolean(true))`,
    `${bridge}.window.current().setAlwaysOnTop(() => true)`,
  ];
  for (const call of calls) {
    // A promise still pending after a second counts as never settling.
    const outcome = await settle(`Promise.race([${call}, new Promise((r) => setTimeout(r, 1000, 'pending'))])`);
    assert.equal(outcome.resolved, false, call);
    assert.match(outcome.error, /corvane bridge: /, call);
  }
  assert.equal(await readClipboard(fx.display), 'before');
});

test('keeps the bridge key out of reach of page scripts', { timeout: 30_000 }, async () => {
  const sources = await fx.program.session.execute(`
    const bridge = window.corvaneNative;
    return [bridge.clipboard.writeText, bridge.window.current, bridge.window.current().setAlwaysOnTop]
      .map(String).join('\\n') + JSON.stringify(bridge) + Object.keys(window).join(',');`);
  assert.doesNotMatch(sources, /[0-9a-f]{32}/);
});
