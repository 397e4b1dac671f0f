// A scriptable stand-in for the record service on loopback. It answers like a small clinic by
// default; a test swaps single routes for edge cases and reads back every request it received.
import http from 'node:http';
import { listen } from './page.mjs';

export const DOCTOR = { name: '陳醫師', clinic_name: '仁心中醫診所' };
export const CODE = 'good-code';
export const TOKEN = 'tok-1';
export const DRAFT = '【主訴】右腰痛3天\n【舌診】舌淡紅苔白\n【脈診】（未記載）\n【處方】身痛逐瘀湯 6g tid 7天';

export function json(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(body === undefined ? '' : JSON.stringify(body));
}

// Writes raw chunks (strings or Buffers) of an event stream, each in its own write.
export async function chunks(res, parts, pauseMs = 5) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
  for (const part of parts) {
    res.write(part);
    await new Promise((r) => setTimeout(r, pauseMs));
  }
  res.end();
}

export const event = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;

// A draft streamed as text events in pieces of the given size, then done.
export function streamed(text, size = 7) {
  const parts = [];
  for (let i = 0; i < text.length; i += size) parts.push(event('text', text.slice(i, i + size)));
  return [...parts, event('done', text)];
}

function seed() {
  return {
    patients: [
      { id: 1, name: '王小明', chart_no: 'A001', sex: '男', birth_date: '1980-05-02', last_visit: '2025-03-04 09:12' },
      { id: 2, name: '林美華', chart_no: 'B002', sex: '女', birth_date: '', last_visit: null },
    ],
    visits: {},
    unsigned: [],
    nextVisit: 100,
    draft: DRAFT,
    gaps: [],
    history: { revisions: [], audit: [] },
  };
}

function defaults(data) {
  const findVisit = (id) => Object.values(data.visits).flat().find((v) => String(v.id) === id);
  const authed = (ctx) => ctx.req.headers.authorization === 'Bearer ' + TOKEN;
  return {
    'POST /api/login': (res, ctx) => (ctx.body.invite_code === CODE
      ? json(res, 200, { token: TOKEN, user: DOCTOR, mock: false })
      : json(res, 401, { error: '邀請碼錯誤' })),
    'GET /api/me': (res, ctx) => (authed(ctx) ? json(res, 200, { user: DOCTOR, mock: false }) : json(res, 401, { error: '未登入' })),
    'GET /api/patients': (res, ctx) => {
      const q = ctx.url.searchParams.get('q') || '';
      json(res, 200, data.patients.filter((p) => p.name.includes(q) || p.chart_no.includes(q)));
    },
    'POST /api/patients': (res, ctx) => {
      const id = data.patients.length + 1;
      data.patients.push({ id, chart_no: `N${id}`, last_visit: null, ...ctx.body });
      json(res, 200, { id });
    },
    'PUT /api/patients/*': (res, ctx) => {
      const patient = data.patients.find((p) => String(p.id) === ctx.ids[0]);
      Object.assign(patient, ctx.body);
      json(res, 200, patient);
    },
    'GET /api/visits/unsigned': (res) => json(res, 200, data.unsigned),
    'GET /api/patients/*/visits': (res, ctx) => json(res, 200, data.visits[ctx.ids[0]] || []),
    'POST /api/visits': (res, ctx) => {
      const visit = { id: data.nextVisit++, status: 'draft', notes: '', draft: null, created_at: '2025-06-01 10:00', signed_at: null, addenda: [] };
      (data.visits[ctx.body.patient_id] ||= []).unshift(visit);
      json(res, 200, visit);
    },
    'PUT /api/visits/*': (res, ctx) => {
      const visit = findVisit(ctx.ids[0]);
      visit.draft = ctx.body.draft;
      json(res, 200, visit);
    },
    'POST /api/visits/*/generate': (res, ctx) => {
      const visit = findVisit(ctx.ids[0]);
      if (visit) Object.assign(visit, { draft: data.draft, notes: ctx.body.notes });
      return chunks(res, streamed(data.draft), 1);
    },
    'POST /api/visits/*/check': (res) => json(res, 200, { gaps: data.gaps }),
    'POST /api/visits/*/sign': (res, ctx) => {
      const visit = findVisit(ctx.ids[0]);
      Object.assign(visit, { status: 'signed', signed_at: '2025-06-01 10:30:00' });
      json(res, 200, visit);
    },
    'POST /api/visits/*/addenda': (res, ctx) => {
      const visit = findVisit(ctx.ids[0]), addenda = (visit.addenda ||= []);
      const added = { id: addenda.length + 1, ...ctx.body, author: DOCTOR.name, created_at: '2025-06-01 10:32' };
      addenda.push(added);
      json(res, 200, added);
    },
    'POST /api/visits/*/copied': (res) => { res.writeHead(204); res.end(); },
    'GET /api/visits/*/history': (res) => json(res, 200, data.history),
  };
}

function match(routes, method, pathname) {
  const parts = pathname.split('/');
  for (const [key, handler] of Object.entries(routes)) {
    const [m, pattern] = key.split(' ');
    const want = pattern.split('/');
    if (m !== method || want.length !== parts.length) continue;
    const ids = [];
    if (want.every((w, i) => (w === '*' ? ids.push(decodeURIComponent(parts[i])) : w === parts[i]))) return { handler, ids };
  }
  return null;
}

export async function startStub(pageOrigin) {
  const stub = { requests: [], data: seed(), routes: {} };
  stub.routes = defaults(stub.data);
  const cors = {
    'access-control-allow-origin': pageOrigin,
    'access-control-allow-methods': 'GET, POST, PUT',
    'access-control-allow-headers': 'content-type, authorization',
  };
  const server = http.createServer((req, res) => {
    for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { raw += c; });
    req.on('end', async () => {
      const url = new URL(req.url, 'http://x');
      const ctx = { req, url, raw, body: raw ? JSON.parse(raw) : undefined };
      stub.requests.push({ method: req.method, path: url.pathname + url.search, headers: req.headers, body: ctx.body });
      const found = match(stub.routes, req.method, url.pathname);
      if (!found) return json(res, 404, { error: 'no route ' + req.method + ' ' + url.pathname });
      try {
        await found.handler(res, { ...ctx, ids: found.ids });
      } catch (e) {
        if (!res.headersSent) json(res, 500, { error: String(e) });
        else res.destroy();
      }
    });
  });
  stub.url = await listen(server);
  stub.route = (key, handler) => { stub.routes[key] = handler; };
  stub.reset = () => {
    stub.requests.length = 0;
    stub.data = seed();
    stub.routes = defaults(stub.data);
  };
  stub.calls = (method, prefix) => stub.requests.filter((r) => r.method === method && r.path.startsWith(prefix));
  stub.close = () => new Promise((r) => { server.closeAllConnections(); server.close(r); });
  return stub;
}

// Keeps the generation stream open so a test can send events one by one and see each land.
export function holdStream(stub) {
  const held = { bodies: [] };
  let opened;
  held.opened = new Promise((r) => { opened = r; });
  stub.route('POST /api/visits/*/generate', (res, ctx) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    held.res = res;
    held.bodies.push(ctx.body);
    opened();
  });
  held.send = (name, data) => held.res.write(event(name, data));
  held.end = () => held.res.end();
  return held;
}
