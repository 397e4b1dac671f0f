#!/usr/bin/env node
// How much delay the record service adds when it relays a model's streamed draft to the page,
// and how soon the first text arrives, for the demo drafter and for the model path.
//
//   bench/ai/relay-latency.mjs [path/to/corvane-service]
//
// The service binary defaults to $CORVANE_SERVICE_BIN, then build/ai/service/src/corvane-service.
// A stand-in model in this process streams a record in small deltas and notes when each one
// leaves; a client in this process reads the service's event stream and notes when each text
// arrives. One clock serves both, so the difference is the service's own delay.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const serviceBin =
  process.argv[2] || process.env.CORVANE_SERVICE_BIN || path.join(root, 'build/ai/service/src/corvane-service');

const RUNS = 20;
const DELTAS = 100; // about: the record is cut into pieces of equal size
const DELTA_GAP_MS = 5;
const NOTES = 'R knee pain 2w, 舌淡紅苔薄白, 脈弦, 獨活寄生湯 4g tid pc x7d';
const SECTIONS = ['主訴', '現病史', '舌診', '脈診', '辨證', '治則', '處方', '醫囑'];

// The record the stand-in writes, cut into DELTAS pieces.
function recordDeltas() {
  const text = SECTIONS.map((s, i) => `【${s}】第${i + 1}段內容，右膝疼痛兩週，（未記載）。`).join('\n').repeat(3);
  const size = Math.ceil(text.length / DELTAS);
  const pieces = [];
  for (let i = 0; i < text.length; i += size) pieces.push(text.slice(i, i + size));
  return pieces;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Streams the deltas as chat-completion chunks; sent[] gets (cumulative length, time) per delta.
function startStandIn() {
  const deltas = recordDeltas();
  const state = { sent: [] };
  const server = http.createServer({ noDelay: true }, async (req, res) => {
    for await (const _ of req);
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    let length = 0;
    for (const [i, text] of deltas.entries()) {
      if (i > 0) await sleep(DELTA_GAP_MS);
      length += text.length;
      state.sent.push({ length, at: performance.now() });
      res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text }, finish_reason: null }] })}\n\n`);
    }
    res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\n`);
    res.end('data: [DONE]\n\n');
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, state, port: server.address().port })),
  );
}

// Starts `serve --demo` on a free port; resolves with its address and the demo invitation code.
function startService(env) {
  const dir = mkdtempSync(path.join(tmpdir(), 'corvane-bench-'));
  const child = spawn(serviceBin, ['serve', '--demo', '--listen', '127.0.0.1:0', '--db', path.join(dir, 'records.db')], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the service did not start:\n${err}`)), 10000);
    child.on('exit', (code) => reject(new Error(`the service exited with ${code}:\n${err}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const url = out.match(/listening on (http:\/\/\S+)/);
      const code = out.match(/demo invitation code: (\S+)/);
      if (url && code) {
        clearTimeout(timer);
        resolve({
          url: url[1],
          code: code[1],
          stop: () => {
            child.kill();
            rmSync(dir, { recursive: true, force: true });
          },
        });
      }
    });
  });
}

async function api(base, token, method, route, body) {
  const res = await fetch(`${base}/api${route}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${await res.text()}`);
  return res.json();
}

// One generation: every "text" event with its arrival time and the text's cumulative length.
async function generate(base, token, visitId) {
  const started = performance.now();
  const res = await fetch(`${base}/api/visits/${visitId}/generate`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify({ notes: NOTES, answers: [], current_draft: null }),
  });
  if (!res.ok) throw new Error(`generate: ${res.status} ${await res.text()}`);
  const texts = [];
  let length = 0;
  let buffer = '';
  let outcome = null;
  const decoder = new TextDecoder();
  for await (const bytes of res.body) {
    const at = performance.now();
    buffer += decoder.decode(bytes, { stream: true });
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const event = block.match(/^event: ?(.*)$/m)?.[1] ?? 'message';
      const data = block.match(/^data: ?(.*)$/m)?.[1];
      if (event === 'text') {
        length += JSON.parse(data).length;
        texts.push({ length, at });
      } else if (event === 'reset') {
        length = 0;
      } else if (event === 'done' || event === 'error') {
        outcome = { event, data: JSON.parse(data) };
      }
    }
  }
  if (outcome?.event !== 'done') throw new Error(`generation ended with ${JSON.stringify(outcome)}`);
  return { started, texts };
}

async function session(service) {
  const { token } = await api(service.url, null, 'POST', '/login', { invite_code: service.code });
  const patients = await api(service.url, token, 'GET', '/patients?q=');
  const visit = await api(service.url, token, 'POST', '/visits', { patient_id: patients[0].id });
  return { token, visitId: visit.id };
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (v) => `${v.toFixed(2)} ms`;

async function measureDemo() {
  const service = await startService({ CORVANE_AI_API_KEY: '' });
  try {
    const { token, visitId } = await session(service);
    const first = [];
    for (let i = 0; i < RUNS; i++) {
      const { started, texts } = await generate(service.url, token, visitId);
      first.push(texts[0].at - started);
    }
    return { first };
  } finally {
    service.stop();
  }
}

async function measureModel() {
  const standIn = await startStandIn();
  const service = await startService({
    CORVANE_AI_API_KEY: 'bench-key',
    CORVANE_AI_BASE_URL: `http://127.0.0.1:${standIn.port}/v1`,
    CORVANE_AI_MODEL: 'stand-in',
  });
  try {
    const { token, visitId } = await session(service);
    const first = [];
    const added = [];
    for (let i = 0; i < RUNS; i++) {
      standIn.state.sent = [];
      const { started, texts } = await generate(service.url, token, visitId);
      first.push(texts[0].at - started);
      // Each delta is out once the page has received text up to its end.
      for (const { length, at } of standIn.state.sent) {
        const arrived = texts.find((t) => t.length >= length);
        if (arrived) added.push(arrived.at - at);
      }
    }
    return { first, added };
  } finally {
    service.stop();
    standIn.server.close();
  }
}

const demo = await measureDemo();
const model = await measureModel();
console.log(`service: ${serviceBin}`);
console.log(`${RUNS} generations per path; stand-in model: ${recordDeltas().length} deltas ${DELTA_GAP_MS} ms apart`);
console.log(`added latency per relayed chunk (${model.added.length} chunks): median ${ms(quantile(model.added, 0.5))}, p90 ${ms(quantile(model.added, 0.9))}, p99 ${ms(quantile(model.added, 0.99))}`);
console.log(`time to first text, demo drafter: median ${ms(quantile(demo.first, 0.5))}, p99 ${ms(quantile(demo.first, 0.99))}`);
console.log(`time to first text, model path:   median ${ms(quantile(model.first, 0.5))}, p99 ${ms(quantile(model.first, 0.99))}`);
console.log(`model path / demo drafter, median time to first text: ${(quantile(model.first, 0.5) / quantile(demo.first, 0.5)).toFixed(2)}`);
