// The real record service in demo mode on a loopback port picked at start, with a fresh database;
// its address and invitation code come from its first lines of output.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { start, stop, waitFor } from './processes.mjs';

export function servicePath() {
  const binary = process.env.CORVANE_SERVICE_BIN;
  if (!binary) throw new Error('CORVANE_SERVICE_BIN must name the record service program');
  return binary;
}

// chunkMs: the demo drafter's pause between streamed chunks.
export async function startService({ binary = servicePath(), chunkMs = 1 } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'corvane-service-'));
  const child = start(binary, ['serve', '--demo', '--listen', '127.0.0.1:0', '--db', path.join(dir, 'db.sqlite')],
    { env: { ...process.env, CORVANE_DEMO_CHUNK_MS: String(chunkMs) } });
  const stopAll = async () => {
    await stop(child);
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const found = await waitFor(() => {
      if (child.exitCode !== null) throw new Error(`exited with status ${child.exitCode}`);
      const url = /^listening on (http:\/\/\S+)$/m.exec(child.output);
      const code = /^demo invitation code: (\S+)$/m.exec(child.output);
      return url && code && { url: url[1], code: code[1] };
    }, { timeout: 15_000, what: 'the record service to listen' });
    return { ...found, call: (...args) => call(found.url, ...args), stop: stopAll };
  } catch (error) {
    await stopAll();
    throw new Error(`${error.message}\n${child.output}`, { cause: error });
  }
}

// One request straight to the service, for facts the test checks the page against.
async function call(url, token, method, route, body) {
  const response = await fetch(`${url}/api${route}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token && { authorization: `Bearer ${token}` }) },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!response.ok) throw new Error(`${method} ${route}: ${response.status} ${await response.text()}`);
  return response.status === 204 ? null : response.json();
}
