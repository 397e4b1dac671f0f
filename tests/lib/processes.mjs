// Child processes for the desktop tests: start, wait, stop — every wait bounded.
import { spawn, execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export { sleep };

// Polls `probe` until it returns a truthy value, which is returned; throws after `timeout` ms.
export async function waitFor(probe, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}` + (lastError ? `: ${lastError.message}` : ''));
    }
    await sleep(interval);
  }
}

// Runs a command to completion; resolves { code, stdout, stderr } and never rejects on a non-zero status.
export function run(command, args, { env = process.env, timeout = 10_000, input } = {}) {
  return new Promise((resolve) => {
    const child = execFile(command, args, { env, timeout, encoding: 'utf8', maxBuffer: 16 << 20 },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, signal: error?.signal, stdout, stderr }));
    if (input !== undefined) child.stdin.end(input);
  });
}

// Starts a long-running process, keeping the tail of its output for error messages.
export function start(command, args, { env = process.env, stdio } = {}) {
  const child = spawn(command, args, { env, stdio: stdio ?? ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  const keep = (chunk) => { child.output = (child.output + chunk).slice(-8000); };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.once('error', (error) => { child.output += `\n${error.message}`; });
  return child;
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// SIGTERM, then SIGKILL if the process is still there after `grace` ms.
export async function stop(child, grace = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const done = await Promise.race([child.exited, sleep(grace).then(() => null)]);
  if (!done) {
    child.kill('SIGKILL');
    await child.exited;
  }
}

export async function stopPid(pid, grace = 3000) {
  if (!pid || !isAlive(pid)) return;
  process.kill(pid, 'SIGTERM');
  try {
    await waitFor(() => !isAlive(pid), { timeout: grace, what: `process ${pid} to end` });
  } catch {
    if (isAlive(pid)) process.kill(pid, 'SIGKILL');
  }
}

// A TCP port on 127.0.0.1 that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
