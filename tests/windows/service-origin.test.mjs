// corvane.exe reads the machine's service origin from the policy key, the machine's (HKLM) before
// the user's (HKCU), and names a value it ignores on standard error. Under Wine the program then
// fails for want of a runtime, after it has read the key.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';

import { binary, endWine, runWindows, wineEnv } from './lib/wine.mjs';

const KEY = 'Software\\Policies\\Corvane';

async function reg(args) {
  const result = await runWindows('reg', args);
  assert.equal(result.code, 0, `reg ${args.join(' ')}: ${result.stderr}`);
}

const setOrigin = async (root, value) => (value === undefined
  ? runWindows('reg', ['delete', `${root}\\${KEY}`, '/f'])
  : reg(['add', `${root}\\${KEY}`, '/v', 'ServiceOrigin', '/t', 'REG_SZ', '/d', value, '/f']));

after(async () => {
  for (const root of ['HKLM', 'HKCU']) await setOrigin(root, undefined);
  await endWine();
}, { timeout: 60_000 });

test('reads ServiceOrigin from HKLM before HKCU and names an invalid one', { timeout: 300_000 }, async () => {
  const program = binary('CORVANE_WIN_BIN', 'the cross-built corvane.exe');
  const cases = [
    { hklm: undefined, hkcu: 'http://records.clinic.tw', named: 'http://records.clinic.tw" from HKEY_CURRENT_USER' },
    { hklm: 'https://records.clinic.tw/api', hkcu: 'http://records.clinic.tw', named: 'https://records.clinic.tw/api" from HKEY_LOCAL_MACHINE' },
    { hklm: 'https://records.clinic.tw:8443', hkcu: 'http://records.clinic.tw', named: undefined },
  ];
  for (const { hklm, hkcu, named } of cases) {
    await setOrigin('HKLM', hklm);
    await setOrigin('HKCU', hkcu);
    const result = await runWindows(program, [], { env: { ...wineEnv(), CORVANE_NO_DIALOG: '1' } });
    const ignored = result.stderr.split('\n').filter((line) => line.includes('ignoring the service origin'));
    if (named) {
      assert.equal(ignored.length, 1, result.stderr);
      assert.ok(ignored[0].includes(`"${named}\\${KEY}\\ServiceOrigin: `), ignored[0]);
    } else {
      assert.deepEqual(ignored, [], result.stderr);
    }
    assert.equal(result.code, 1, result.stderr);
  }
});
