// A minimal W3C WebDriver client for WebKitWebDriver, which launches and drives the real program.
import { start, stop, freePort, waitFor } from '../../lib/processes.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Special keys for `type`; a modifier stays held until the end of the text.
export const KEYS = { CONTROL: '\uE009', ENTER: '\uE007', ESCAPE: '\uE00C', ARROW_DOWN: '\uE015' };

export async function startDriver(env) {
  const port = await freePort();
  const driver = start('WebKitWebDriver', [`--port=${port}`], { env });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(async () => (await fetch(`${base}/status`)).ok, { timeout: 10_000, what: 'WebKitWebDriver to listen' });
  } catch (error) {
    await stop(driver);
    throw new Error(`${error.message}\n${driver.output}`, { cause: error });
  }
  return { base, process: driver, stop: () => stop(driver) };
}

async function call(base, method, path, body, timeout = 30_000) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const payload = await response.json().catch(() => ({}));
  if (!response.ok) {
    const { error, message } = payload.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error ?? response.status} ${message ?? ''}`.trim());
  }
  return payload.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(driver, binary, args = []) {
    const value = await call(driver.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(driver.base, value.sessionId);
  }

  request(method, path, body, timeout) {
    return call(this.base, method, `/session/${this.id}${path}`, body, timeout);
  }

  // Runs `script` (a function body) in the page; a returned promise is awaited.
  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  url() {
    return this.request('GET', '/url');
  }

  navigate(url) {
    return this.request('POST', '/url', { url });
  }

  async find(css) {
    const value = await this.request('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT];
  }

  click(element) {
    return this.request('POST', `/element/${element}/click`, {});
  }

  type(element, text) {
    return this.request('POST', `/element/${element}/value`, { text });
  }

  clear(element) {
    return this.request('POST', `/element/${element}/clear`, {});
  }

  // The message of the open prompt, whoever draws it; reading it leaves the prompt open.
  alertText() {
    return this.request('GET', '/alert/text');
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
  }

  // Ends the session, which ends the program; a failing answer is expected here.
  async delete() {
    await this.request('DELETE', '', undefined, 10_000).catch(() => {});
  }
}
