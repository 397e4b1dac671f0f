// The two functions that carry every exchange with the record service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useWorld } from './lib/world.mjs';
import { json, chunks, TOKEN } from './lib/stub.mjs';

const world = useWorld();

// Runs api(path) in the page and reports its value or its error message.
const callApi = (page, path, options) => page.evaluate(([p, o]) => api(p, o).then(
  (value) => ({ value }),
  (e) => ({ error: e.message }),
), [path, options]);

test('api answers: JSON, empty, 204, service errors and the fallback message', async () => {
  const page = await world.signedIn();
  const cases = [
    ['GET /api/a', (res) => json(res, 200, [1, { b: 2 }]), { value: [1, { b: 2 }] }],
    ['GET /api/a', (res) => json(res, 200), { value: {} }],
    ['GET /api/a', (res) => { res.writeHead(204); res.end(); }, { value: null }],
    ['GET /api/a', (res) => json(res, 500, { error: '資料庫忙碌' }), { error: '資料庫忙碌' }],
    ['GET /api/a', (res) => json(res, 400, { error: '' }), { error: '伺服器錯誤（400）' }],
    ['GET /api/a', (res) => { res.writeHead(502, { 'content-type': 'text/html' }); res.end('<html><b>Bad gateway</b></html>'); }, { error: '伺服器錯誤（502）' }],
    ['GET /api/a', (res) => json(res, 500), { error: '伺服器錯誤（500）' }],
  ];
  for (const [route, handler, want] of cases) {
    world.stub.route(route, handler);
    assert.deepEqual(await callApi(page, '/a'), want, handler.toString());
  }
});

test('api headers: JSON type always, the token only while held, callers may override', async () => {
  const page = await world.signedIn();
  world.stub.route('GET /api/a', (res) => json(res, 200, {}));
  world.stub.route('POST /api/a', (res) => json(res, 200, {}));
  await callApi(page, '/a');
  await callApi(page, '/a', { method: 'POST', body: { x: '中' }, headers: { authorization: 'Bearer other', 'content-type': 'application/json; charset=utf-8' } });
  await page.evaluate(() => { state.token = ''; });
  await callApi(page, '/a');
  const [plainGet, post, noToken] = world.stub.requests.filter((r) => r.path === '/api/a');
  assert.equal(plainGet.headers['content-type'], 'application/json');
  assert.equal(plainGet.headers.authorization, 'Bearer ' + TOKEN);
  assert.equal(plainGet.body, undefined);
  assert.equal(post.headers.authorization, 'Bearer other');
  assert.equal(post.headers['content-type'], 'application/json; charset=utf-8');
  assert.deepEqual(post.body, { x: '中' });
  assert.equal(noToken.headers.authorization, undefined);
  assert.equal(noToken.headers['content-type'], 'application/json');
});

test('a 401 signs out everywhere but on /login', async () => {
  const page = await world.signedIn();
  world.stub.route('POST /api/login', (res) => json(res, 401, { error: '邀請碼錯誤' }));
  assert.deepEqual(await callApi(page, '/login', { method: 'POST', body: {} }), { error: '邀請碼錯誤' });
  assert.equal(await page.evaluate(() => localStorage.getItem('corvane.token')), TOKEN);
  assert.equal(await page.locator('#main').isVisible(), true);

  world.stub.route('GET /api/a', (res) => json(res, 401, { error: 'expired' }));
  assert.deepEqual(await callApi(page, '/a'), { error: '請重新登入' });
  assert.equal(await page.evaluate(() => localStorage.getItem('corvane.token')), null);
  assert.equal(await page.locator('#login').isVisible(), true);
});

// Runs apiStream in the page against raw chunks; reports the events and how the call ended.
async function stream(page, parts) {
  world.stub.route('POST /api/s', (res) => chunks(res, parts));
  return page.evaluate(async () => {
    const events = [];
    try {
      await apiStream('/s', { a: 1 }, (name, payload) => events.push([name, payload]));
      return { events };
    } catch (e) {
      return { events, error: e.message };
    }
  });
}

test('stream framing: split characters, data lines, defaults, trailing text, CRLF and bad data', async () => {
  const page = await world.signedIn();
  const good = Buffer.from('event: text\ndata: "好"\n\n');
  const cut = good.indexOf(Buffer.from('好')) + 1;
  const cases = [
    ['a character split across chunks', [good.subarray(0, cut), good.subarray(cut)], [['text', '好']]],
    ['two data lines make one value', ['event: done\ndata: {"a":\ndata:   "b"}\n\n'], [['done', { a: 'b' }]]],
    ['no data line gives null', ['event: reset\n\n'], [['reset', null]]],
    ['no event line is a message', ['data: 1\n\n'], [['message', 1]]],
    ['name trimmed, other lines ignored', ['event:  text  \n: note\nid: 3\ndata:"x"\n\n'], [['text', 'x']]],
    ['blocks spread over chunks', ['event: te', 'xt\ndata: "a"\n', '\nevent: text\ndata: "b"\n\n'], [['text', 'a'], ['text', 'b']]],
    ['trailing text is dropped', ['event: text\ndata: "a"\n\nevent: done\ndata: "b"\n'], [['text', 'a']]],
    ['CRLF lines never make a block', ['event: text\r\ndata: "a"\r\n\r\n'], []],
  ];
  for (const [name, parts, events] of cases) assert.deepEqual(await stream(page, parts), { events }, name);

  const broken = await stream(page, ['event: text\ndata: "a"\n\nevent: text\ndata: {oops\n\nevent: text\ndata: "c"\n\n']);
  assert.deepEqual(broken.events, [['text', 'a']]);
  assert.match(broken.error, /JSON/);
  const sent = world.stub.calls('POST', '/api/s')[0];
  assert.deepEqual(sent.body, { a: 1 });
  assert.equal(sent.headers.authorization, 'Bearer ' + TOKEN);
  assert.equal(sent.headers['content-type'], 'application/json');
});

test('stream failures: service error text, fallback, and a 401 that keeps the sign-in', async () => {
  const page = await world.signedIn();
  const run = () => page.evaluate(() => apiStream('/s', {}, () => {}).then(() => 'ok', (e) => e.message));
  world.stub.route('POST /api/s', (res) => json(res, 409, { error: '病歷已簽核' }));
  assert.equal(await run(), '病歷已簽核');
  world.stub.route('POST /api/s', (res) => { res.writeHead(502, { 'content-type': 'text/html' }); res.end('<h1>bad</h1>'); });
  assert.equal(await run(), '伺服器錯誤（502）');
  world.stub.route('POST /api/s', (res) => json(res, 401, { error: '權杖失效' }));
  assert.equal(await run(), '權杖失效');
  assert.equal(await page.evaluate(() => [state.token, $('main').hidden]).then(([t, h]) => t === TOKEN && !h), true);
  world.stub.route('POST /api/s', (res) => { res.writeHead(204); res.end(); });
  assert.equal(await run(), 'ok');
});
