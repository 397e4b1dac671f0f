// Start-up, sign-in with an invitation code, the service address, and sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { useWorld } from './lib/world.mjs';
import { listen } from './lib/page.mjs';
import { json, CODE, TOKEN, DOCTOR } from './lib/stub.mjs';

const world = useWorld();
const stored = (page, key) => page.evaluate((k) => localStorage.getItem('corvane.' + k), key);

async function login(page, code, server) {
  if (server !== undefined) {
    await page.evaluate(() => { document.querySelector('.adv').open = true; });
    await page.fill('#server', server);
  }
  await page.fill('#invite', code);
  await page.click('#loginBtn');
}

test('a stored sign-in resumes at start; the user and the demo badge show', async () => {
  for (const mock of [undefined, false, true]) {
    world.stub.route('GET /api/me', (res) => json(res, 200, { user: DOCTOR, mock }));
    const page = await world.signedIn();
    assert.equal(await page.textContent('#who'), '仁心中醫診所・陳醫師');
    assert.equal(await page.locator('#mockBadge').isVisible(), mock === true, `mock ${mock}`);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'patientSearch');
    assert.equal(world.stub.calls('GET', '/api/patients?q=').at(-1).path, '/api/patients?q=');
    await page.context().close();
  }
});

test('start-up failures: a 401 drops the token, anything else keeps it for the next start', async () => {
  const cases = [
    [(res) => json(res, 401, { error: 'expired' }), null],
    [(res) => json(res, 503, { error: 'down' }), TOKEN],
  ];
  for (const [handler, token] of cases) {
    world.stub.route('GET /api/me', handler);
    const page = await world.open({ storage: { 'corvane.token': TOKEN } });
    await page.locator('#login').waitFor();
    assert.equal(await stored(page, 'token'), token);
    assert.equal(await page.inputValue('#server'), world.stub.url);
    await page.context().close();
  }
  const unreachable = await world.open({ storage: { 'corvane.token': TOKEN, 'corvane.server': 'http://127.0.0.1:9' } });
  await unreachable.locator('#login').waitFor();
  assert.equal(await stored(unreachable, 'token'), TOKEN);
});

test('signing in stores the token, then the address without one trailing slash', async () => {
  const page = await world.open({ storage: { 'corvane.server': 'http://127.0.0.1:9' } });
  await login(page, 'wrong', `  ${world.stub.url}/  `);
  await page.locator('#loginErr').waitFor();
  assert.equal(await page.textContent('#loginErr'), '邀請碼錯誤');
  assert.equal(await page.inputValue('#invite'), 'wrong');
  assert.equal(await stored(page, 'server'), 'http://127.0.0.1:9', 'an address is stored only once it worked');
  assert.equal(await page.locator('#login').isVisible(), true);

  await login(page, ` ${CODE}`);
  await page.locator('#loginErr').waitFor();
  assert.deepEqual(world.stub.calls('POST', '/api/login').map((r) => r.body), [{ invite_code: 'wrong' }, { invite_code: ` ${CODE}` }]);

  await login(page, CODE);
  await page.locator('#main').waitFor();
  assert.equal(await page.locator('#loginErr').isVisible(), false);
  assert.equal(await stored(page, 'token'), TOKEN);
  assert.equal(await stored(page, 'server'), world.stub.url);
});

test('address forms: two slashes keep one, and an empty field means the default service', async () => {
  const page = await world.open();
  const seen = [];
  await page.route('https://api.corvane.app/**', (route) => {
    seen.push(route.request().url());
    const cors = { 'access-control-allow-origin': world.site.origin, 'access-control-allow-headers': 'content-type, authorization' };
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    return route.fulfill({ status: 401, headers: cors, contentType: 'application/json', body: '{"error":"預設服務回應"}' });
  });
  await login(page, CODE, '');
  await page.locator('#loginErr').waitFor();
  assert.equal(await page.textContent('#loginErr'), '預設服務回應');
  assert.ok(seen.includes('https://api.corvane.app/api/login'));

  await login(page, CODE, world.stub.url + '//');
  await page.locator('#loginErr').waitFor({ state: 'visible' });
  assert.equal(await page.evaluate(() => state.server), world.stub.url + '/');
});

test('an unreachable service, an address outside the policy and one without a scheme', async () => {
  const closed = http.createServer();
  const deadUrl = await listen(closed);
  await new Promise((r) => closed.close(r));
  const page = await world.open();
  await page.evaluate(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.blockedURI));
  });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));

  const cases = [
    [deadUrl, '無法連線到伺服器，請確認網址'],
    ['http://127.0.0.2:8080', '無法連線到伺服器，請確認網址'],
    ['https://example.com', '無法連線到伺服器，請確認網址'],
    ['api.corvane.app', '伺服器網址需以 http:// 或 https:// 開頭'],
    ['  //127.0.0.1:8080 ', '伺服器網址需以 http:// 或 https:// 開頭'],
  ];
  for (const [server, message] of cases) {
    await page.evaluate(() => { $('loginErr').textContent = ''; });
    await login(page, CODE, server);
    await page.waitForFunction(() => $('loginErr').textContent !== '');
    assert.equal(await page.textContent('#loginErr'), message, server);
  }
  assert.deepEqual(await page.evaluate(() => window.violations.map((u) => new URL(u).origin)), ['http://127.0.0.2:8080', 'https://example.com']);
  assert.ok(!requests.some((u) => u.includes('api.corvane.app') || u.includes(world.site.origin + '/api')), requests.join());
});

test('Enter in the code field signs in, Enter in the address field does not', async () => {
  const page = await world.open();
  await page.fill('#invite', CODE);
  await page.click('summary');
  await page.press('#server', 'Enter');
  await page.press('#invite', 'Enter');
  await page.locator('#main').waitFor();
  assert.equal(world.stub.calls('POST', '/api/login').length, 1);
});

test('signing out drops the token and the invitation code; the next sign-in resets the patient area', async () => {
  const page = await world.signedIn();
  await page.locator('#patientResults button', { hasText: '王小明' }).click();
  await page.locator('#workspace').waitFor();
  await page.evaluate(() => { $('invite').value = 'kept'; });
  await page.click('#logoutBtn');
  await page.locator('#login').waitFor();
  assert.equal(await stored(page, 'token'), null);
  assert.equal(await stored(page, 'server'), world.stub.url);
  assert.equal(await page.inputValue('#invite'), '', 'a shared computer does not sign the next person in');
  assert.equal(await page.evaluate(() => state.patient.name), '王小明');

  await login(page, CODE);
  await page.locator('#patientResults').waitFor();
  assert.equal(await page.locator('#workspace').isVisible(), false);
  assert.equal(await page.evaluate(() => state.patient), null);
});
