// Start-up without any display fails loudly instead of hanging or crashing.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { programPath } from './lib/program.mjs';
import { run } from '../lib/processes.mjs';

test('without a display it reports the error and exits with a failure status', { timeout: 30_000 }, async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = await run(programPath(), [], { env, timeout: 20_000 });
  assert.notEqual(result.code, 0);
  assert.equal(result.signal ?? null, null, 'ended by itself, not killed');
  assert.match(result.stderr, /^error while running Corvane: \S.*$/m);
});
