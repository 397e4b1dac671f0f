// The real desktop program under Xvfb, launched by WebKitWebDriver with its own profile folders.
import { before, after } from 'node:test';
import { mkdtemp, rm, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startDriver, Session } from './webdriver.mjs';
import { waitForWindow, pidOfWindow } from './x11.mjs';
import { stopPid, waitFor } from '../../lib/processes.mjs';
import { startDisplay } from './display.mjs';
import { startService } from '../../lib/service.mjs';

export const WINDOW_TITLE = 'Corvane 中醫病歷助理';
export const ORIGIN = 'corvane://app';

export function programPath() {
  const binary = process.env.CORVANE_BIN;
  if (!binary) throw new Error('CORVANE_BIN must name the desktop program built with CORVANE_AUTOMATION=ON');
  return binary;
}

// Fresh XDG data and cache folders; pass the same profile to launches that must share local storage.
export async function makeProfile() {
  const root = await mkdtemp(path.join(tmpdir(), 'corvane-profile-'));
  const profile = { root, data: path.join(root, 'data'), cache: path.join(root, 'cache') };
  await mkdir(profile.data);
  await mkdir(profile.cache);
  profile.remove = () => rm(root, { recursive: true, force: true });
  return profile;
}

// Starts the program on `display` and waits until its window shows and the page has loaded;
// `env` adds to or overrides the program's environment (a locale, say).
export async function launchProgram(display, profile, { binary = programPath(), env: extra = {} } = {}) {
  const env = { ...display.env, XDG_DATA_HOME: profile.data, XDG_CACHE_HOME: profile.cache, ...extra };
  const driver = await startDriver(env);
  let session;
  try {
    session = await Session.create(driver, binary);
    const windowId = await waitForWindow(display, WINDOW_TITLE);
    const pid = await pidOfWindow(display, windowId);
    await waitFor(async () => (await session.execute('return document.readyState')) === 'complete',
      { timeout: 15_000, what: 'the page to load' });
    const program = { display, profile, driver, session, windowId, pid };
    program.stop = async () => {
      await session.delete();
      await stopPid(pid);
      await driver.stop();
    };
    return program;
  } catch (error) {
    await session?.delete();
    await driver.stop();
    throw new Error(`${error.message}\nWebKitWebDriver output:\n${driver.process.output}`, { cause: error });
  }
}

// Registers hooks that start Xvfb, a fresh profile and the program before a test file's tests and
// stop them after; `service` (startService's options) also starts the record service, and a test
// that launches the program itself passes `launch: false` and stores it in `program`. The returned
// object fills in once the hooks have run.
export function programForFile({ service, launch = true } = {}) {
  const fixture = {};
  before(async () => {
    fixture.display = await startDisplay();
    fixture.profile = await makeProfile();
    if (service) fixture.service = await startService(service);
    if (launch) fixture.program = await launchProgram(fixture.display, fixture.profile);
  }, { timeout: 60_000 });
  after(async () => {
    await fixture.program?.stop();
    await fixture.service?.stop();
    await fixture.display?.stop();
    await fixture.profile?.remove();
  }, { timeout: 30_000 });
  return fixture;
}
