// The content security policy as the real web view enforces it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startDisplay } from './lib/display.mjs';
import { launchProgram, makeProfile } from './lib/program.mjs';
import { startListener } from './lib/http.mjs';

let display, profile, program, listener;

before(async () => {
  display = await startDisplay();
  profile = await makeProfile();
  listener = await startListener((request, response) => response.end(JSON.stringify({ ok: true })));
  program = await launchProgram(display, profile);
}, { timeout: 60_000 });

after(async () => {
  await program?.stop();
  await display?.stop();
  await profile?.remove();
  await listener?.close();
}, { timeout: 30_000 });

// Runs `body` in the page while recording the policy violations it causes.
const withViolations = (body) => program.session.execute(`
  const violations = [];
  const record = (event) => violations.push(event.violatedDirective.split(' ')[0]);
  document.addEventListener('securitypolicyviolation', record);
  try {
    const result = await (async () => { ${body} })();
    await new Promise((resolve) => setTimeout(resolve, 100));
    return { result, violations };
  } finally {
    document.removeEventListener('securitypolicyviolation', record);
  }`);

test('blocks inline script', { timeout: 30_000 }, async () => {
  const { result, violations } = await withViolations(`
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.append(script);
    return window.__inlineRan === true;`);
  assert.equal(result, false);
  assert.equal(violations.length, 1);
  assert.match(violations[0], /^script-src/);
});

test('reaches the loopback host on any port but nothing outside connect-src', { timeout: 30_000 }, async () => {
  const fetchOutcome = (url) => `
    try {
      const response = await fetch(${JSON.stringify(url)}, { headers: { Authorization: 'Bearer t' } });
      return 'status ' + response.status + ' ' + await response.text();
    } catch (error) {
      return error.name + ': ' + error.message;
    }`;

  const loopback = await withViolations(fetchOutcome(`${listener.url}/me`));
  assert.deepEqual(loopback, { result: 'status 200 {"ok":true}', violations: [] });
  assert.ok(listener.requests.some((r) => r.method === 'GET' && r.url === '/me' && r.headers.origin === 'corvane://app'));

  const seen = listener.requests.length;
  for (const url of [`http://192.0.2.1:${listener.port}/me`, 'https://corvane.app/me', 'https://example.com/me']) {
    const outside = await withViolations(fetchOutcome(url));
    assert.deepEqual(outside, { result: 'TypeError: Load failed', violations: ['connect-src'] }, url);
  }
  assert.equal(listener.requests.length, seen);
});
