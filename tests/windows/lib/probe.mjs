// corvane-win32-probe.exe: the program's window without the web view, answering one command a
// line on standard input (see its source for the commands).
import { createInterface } from 'node:readline';

import { waitFor } from '../../lib/processes.mjs';
import { binary, startWindows, wineEnv } from './wine.mjs';

export const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
export const fromHex = (digits) => Buffer.from(digits, 'hex').toString('utf8');

export function startProbe(display) {
  const child = startWindows(binary('CORVANE_WIN_PROBE', 'corvane-win32-probe.exe'), [], { env: wineEnv(display.env) });
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line.trim()));
  let read = 0;
  const next = (what) => waitFor(() => (read < lines.length ? lines[read++] : undefined),
    { timeout: 60_000, interval: 20, what: `the probe to answer ${what}` }).catch((error) => {
    throw new Error(`${error.message}\n${child.output}`);
  });
  const probe = {
    child,
    ready: next('that its window is open'),
    // Sends one command and resolves its answer line.
    async ask(command) {
      child.stdin.write(`${command}\n`);
      return next(command);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.end('quit\n');
        await Promise.race([child.exited, new Promise((resolve) => setTimeout(resolve, 10_000))]);
      }
    },
  };
  return probe;
}
