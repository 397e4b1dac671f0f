// Start-up without any display: --help and --version answer without one, and a real start fails
// loudly instead of hanging or crashing.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { programPath } from './lib/program.mjs';
import { run } from '../lib/processes.mjs';

function withoutDisplay() {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

test('--help and --version print and exit 0 without a display', { timeout: 30_000 }, async () => {
  const cases = [
    { args: ['--help'], says: /^Usage: corvane \[--help \| --version\]$[\s\S]*--version/m },
    { args: ['-h'], says: /^Usage: corvane / },
    { args: ['--version'], says: /^Corvane \d+\.\d+\.\d+\n$/ },
  ];
  for (const { args, says } of cases) {
    const result = await run(programPath(), args, { env: withoutDisplay(), timeout: 10_000 });
    assert.equal(result.code, 0, `${args}: ${result.stderr}`);
    assert.match(result.stdout, says, args.join(' '));
    assert.equal(result.stderr, '', args.join(' '));
  }
});

test('without a display it reports the error and exits with a failure status', { timeout: 30_000 }, async () => {
  const result = await run(programPath(), [], { env: withoutDisplay(), timeout: 20_000 });
  assert.notEqual(result.code, 0);
  assert.equal(result.signal ?? null, null, 'ended by itself, not killed');
  assert.match(result.stderr, /^error while running Corvane: \S.*$/m);
});
