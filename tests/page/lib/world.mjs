// One page server, one stand-in service and one browser per test file; a fresh context per test.
import { before, after, beforeEach, afterEach } from 'node:test';
import { servePage, launchBrowser, openPage } from './page.mjs';
import { startStub, TOKEN } from './stub.mjs';

export function useWorld() {
  const world = {};
  before(async () => {
    world.site = await servePage();
    world.stub = await startStub(world.site.origin);
    world.browser = await launchBrowser();
  });
  beforeEach(() => world.stub.reset());
  afterEach(async () => {
    for (const context of world.browser.contexts()) await context.close();
  });
  after(async () => {
    await world.browser?.close();
    await world.stub?.close();
    await world.site?.close();
  });
  // Signed out, with the stand-in service as the stored address.
  world.open = (options = {}) => openPage(world.browser, world.site.origin, {
    ...options,
    storage: { 'corvane.server': world.stub.url, ...options.storage },
  });
  // Resumes a stored sign-in and waits for the patient list that signing in opens.
  world.signedIn = async (options = {}) => {
    const page = await world.open({ ...options, storage: { 'corvane.token': TOKEN, ...options.storage } });
    await page.locator('#patientResults').waitFor();
    return page;
  };
  return world;
}

// Signed in, patient picked by name through the list, visit laid out.
export async function openPatient(page, name) {
  await page.locator('#patientResults button', { hasText: name }).click();
  await page.locator('#workspace').waitFor();
}
