// Runs the real record service in demo mode on a loopback port picked at start, with a fresh
// database, and reads its address and invitation code from its first lines of output.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function serviceBinary() {
  const candidates = [process.env.CORVANE_SERVICE_BIN, path.join(root, 'build/service/service/src/corvane-service'),
    path.join(root, 'build/page/service/src/corvane-service')];
  return candidates.find((file) => file && existsSync(file)) || null;
}

export async function startService(binary) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'corvane-page-'));
  const child = spawn(binary, ['serve', '--demo', '--listen', '127.0.0.1:0', '--db', path.join(dir, 'db.sqlite')], {
    env: { ...process.env, CORVANE_DEMO_CHUNK_MS: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const stop = () => {
    child.kill();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const found = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the record service did not start:\n' + output)), 15000);
      const read = (chunk) => {
        output += chunk;
        const url = /^listening on (http:\/\/\S+)$/m.exec(output);
        const code = /^demo invitation code: (\S+)$/m.exec(output);
        if (url && code) {
          clearTimeout(timer);
          resolve({ url: url[1], code: code[1] });
        }
      };
      child.stdout.setEncoding('utf8').on('data', read);
      child.stderr.setEncoding('utf8').on('data', (c) => { output += c; });
      child.once('exit', (status) => reject(new Error(`the record service exited (${status}):\n${output}`)));
    });
    return { ...found, stop };
  } catch (e) {
    stop();
    throw e;
  }
}
