// The top bar: one line at every allowed width, and the sign-out button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld } from './lib/world.mjs';
import { json, TOKEN } from './lib/stub.mjs';

const world = useWorld();

test('the header stays on one line from 380 px up, the name shortened with the whole text as its tooltip', async () => {
  world.stub.route('GET /api/me', (res) => json(res, 200, { user: { name: '林志明', clinic_name: '示範中醫診所' }, mock: true }));
  const page = await world.signedIn();
  for (const width of [380, 420, 460]) {
    await page.setViewportSize({ width, height: 860 });
    const bar = await page.evaluate(() => {
      const who = $('who');
      const right = (id) => $(id).getBoundingClientRect().right;
      return {
        lines: who.getClientRects().length, height: who.getBoundingClientRect().height, title: who.title,
        buttonsInside: right('logoutBtn') <= innerWidth && right('pinBtn') <= right('logoutBtn'),
        barHeight: document.querySelector('.topbar').getBoundingClientRect().height,
      };
    });
    assert.equal(bar.lines, 1, `${width}`);
    assert.ok(bar.height < 24, `${width}: ${bar.height}`);
    assert.ok(bar.barHeight < 50, `${width}: ${bar.barHeight}`);
    assert.equal(bar.title, '示範中醫診所・林志明');
    assert.ok(bar.buttonsInside, `${width}`);
  }
});

test('⎋ asks the service to end the token and signs out at once; a 401 sign-out asks nothing', async () => {
  let answer;
  world.stub.route('POST /api/logout', (res) => { answer = () => json(res, 500, { error: '服務暫停' }); });
  const page = await world.signedIn();
  await page.click('#logoutBtn');
  await page.locator('#login').waitFor();
  const [call] = world.stub.calls('POST', '/api/logout');
  assert.equal(call.headers.authorization, 'Bearer ' + TOKEN);
  answer();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.locator('#login').isVisible(), true);
  assert.equal(await page.locator('#toast').isVisible(), false);

  await page.evaluate(() => { state.token = 'tok-old'; });
  world.stub.route('GET /api/a', (res) => json(res, 401, { error: 'expired' }));
  await page.evaluate(() => api('/a').catch(() => {}));
  assert.equal(world.stub.calls('POST', '/api/logout').length, 1);
});
