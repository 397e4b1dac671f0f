// The bridge script as the Windows program injects it, run in Chromium over a stand-in
// chrome.webview whose host answers in the bridge's message format: the page's own calls, a
// granted one and a refused one, cross it as they would cross WebView2.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { useWorld } from './lib/world.mjs';
import { waitFor } from '../lib/processes.mjs';

const tool = process.env.CORVANE_BRIDGE_SCRIPT_BIN;
const skip = !tool && 'CORVANE_BRIDGE_SCRIPT_BIN must name corvane-bridge-script, from a build with the desktop program';
const KEY = 'feedface0123456789abcdeffeedface';
const world = useWorld();

// chrome.webview as WebView2 gives it: postMessage out, the host's replies back as "message"
// events holding their text. The host is `answer` in this process.
function standInWebView() {
  const listeners = [];
  const webview = {
    postMessage: (text) => {
      window.webviewHost(text).then((reply) => {
        for (const listener of listeners) listener(new MessageEvent('message', { data: reply }));
      });
    },
    addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
    // Stray messages the bridge must ignore.
    deliver: (data) => { for (const listener of listeners) listener(new MessageEvent('message', { data })); },
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
}

// Opens the signed-in page with the bridge over a host that grants every operation but those in
// `refuse`. Once `host.hold` is set, it answers when that many messages wait, last first.
async function openBridged({ refuse = [] } = {}) {
  const host = { messages: [], hold: 0 };
  const waiting = [];
  const answer = (text) => {
    const message = JSON.parse(text);
    host.messages.push(message);
    const granted = message.key === KEY && !refuse.includes(message.op);
    const reply = JSON.stringify(granted ? { id: message.id, ok: true }
      : { id: message.id, ok: false, error: `corvane bridge: operation not permitted: ${message.op}` });
    if (!host.hold) return reply;
    return new Promise((resolve) => {
      waiting.push(() => resolve(reply));
      if (waiting.length === host.hold) for (const release of waiting.reverse()) release();
    });
  };
  const page = await world.signedIn({
    prepare: async (context) => {
      await context.exposeFunction('webviewHost', answer);
      await context.addInitScript(standInWebView);
      await context.addInitScript(execFileSync(tool, ['webview2', world.site.origin, KEY], { encoding: 'utf8' }));
    },
  });
  return { page, host };
}

// Runs an async expression in the page and reports how its promise settled.
const settle = (page, expression) => page.evaluate(`(async () => {
  try {
    return { resolved: true, value: String(await (${expression})) };
  } catch (error) {
    return { resolved: false, error: error.message };
  }
})()`);

test('the page copies and pins through the injected bridge, one message per call', { skip, timeout: 30_000 }, async () => {
  const { page, host } = await openBridged();
  const record = '【主訴】頭痛三天\n【舌診】舌淡紅，苔薄白\n【脈診】（未記載）';
  await page.evaluate((draft) => { state.visit = { id: 100, draft }; copy(); }, record);
  await page.locator('#toast', { hasText: '已複製，可直接貼到 HIS 病歷欄位' }).waitFor();
  await page.click('#pinBtn');
  await waitFor(() => host.messages.length === 3, { what: 'the pin\'s message' });
  assert.deepEqual(host.messages, [
    { id: 1, key: KEY, op: 'window.setAlwaysOnTop', args: [false] },
    { id: 2, key: KEY, op: 'clipboard.writeText', args: [record] },
    { id: 3, key: KEY, op: 'window.setAlwaysOnTop', args: [true] },
  ]);
  assert.equal(world.stub.calls('POST', '/api/visits/100/copied').length, 1);

  // The key is in no source and no property a page script can read.
  const visible = await page.evaluate(() => {
    const bridge = window.corvaneNative;
    return [bridge.clipboard.writeText, bridge.window.current, bridge.window.current().setAlwaysOnTop]
      .map(String).join('\n') + JSON.stringify(bridge) + Object.keys(window).join(',');
  });
  assert.ok(!visible.includes(KEY));
});

test('a refused call rejects with the host\'s reason, and the page reports the failed copy', { skip, timeout: 30_000 }, async () => {
  const { page, host } = await openBridged({ refuse: ['clipboard.writeText'] });
  assert.deepEqual(await settle(page, `window.corvaneNative.clipboard.writeText('x')`),
    { resolved: false, error: 'corvane bridge: operation not permitted: clipboard.writeText' });
  assert.deepEqual(await settle(page, `window.corvaneNative.window.current().setAlwaysOnTop(true)`),
    { resolved: true, value: 'undefined' });
  await page.evaluate(() => { state.visit = { id: 100, draft: 'x' }; copy(); });
  await page.locator('#toast', { hasText: '複製失敗，請手動選取病歷文字' }).waitFor();
  assert.equal(world.stub.calls('POST', '/api/visits/100/copied').length, 0);

  // Arguments that cannot cross as themselves are refused in the page, before any message.
  const sent = host.messages.length;
  for (const call of ['clipboard.writeText(42)', 'clipboard.writeText()', 'window.current().setAlwaysOnTop("yes")']) {
    const outcome = await settle(page, `window.corvaneNative.${call}`);
    assert.equal(outcome.resolved, false, call);
    assert.match(outcome.error, /^corvane bridge: \S+ takes one (string|boolean)$/, call);
  }
  assert.equal(host.messages.length, sent);
});

test('each reply settles the call it names, in any order; other messages change nothing', { skip, timeout: 30_000 }, async () => {
  const { page, host } = await openBridged({ refuse: ['window.setAlwaysOnTop'] });
  host.hold = 3;
  const outcomes = await page.evaluate(() => {
    const bridge = window.corvaneNative;
    const calls = [bridge.clipboard.writeText('a'), bridge.window.current().setAlwaysOnTop(true), bridge.clipboard.writeText('b')];
    for (const stray of ['not json', '{"id":99,"ok":true}', '{"id":"2","ok":true}', 7]) window.chrome.webview.deliver(stray);
    return Promise.all(calls.map((call) => call.then(() => 'resolved', (error) => error.message)));
  });
  assert.deepEqual(outcomes, ['resolved', 'corvane bridge: operation not permitted: window.setAlwaysOnTop', 'resolved']);
});
