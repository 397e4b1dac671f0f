// A private X display for one test file: Xvfb on a free display number, with openbox as the
// window manager (it enforces minimum sizes and keeps the always-on-top state).
import { start, stop, run, waitFor } from '../../lib/processes.mjs';

export async function startDisplay({ width = 1280, height = 1024 } = {}) {
  // -displayfd makes Xvfb choose a free display and report its number on fd 3. -noreset keeps the
  // server up when its last client leaves: the probe below is one, and a reset under load makes
  // the window manager that connects next fail.
  const xvfb = start('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] });
  let reported = '';
  xvfb.stdio[3].on('data', (chunk) => { reported += chunk; });
  const number = await waitFor(() => /^\d+\n/.test(reported) && reported.trim(),
    { timeout: 10_000, what: 'Xvfb to report its display' }).catch(async (error) => {
    await stop(xvfb);
    throw new Error(`${error.message}\n${xvfb.output}`, { cause: error });
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;

  let wm = null;
  const stopAll = async () => {
    await stop(wm);
    await stop(xvfb);
  };
  try {
    // Openbox gives up at once on a display that does not take clients yet.
    await waitFor(async () => (await run('xprop', ['-root'], { env })).code === 0,
      { timeout: 10_000, what: 'the display to take clients' });
    wm = start('openbox', ['--sm-disable'], { env });
    await waitFor(async () => (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).stdout.includes('window id'),
      { timeout: 10_000, what: 'openbox to manage the display' });
  } catch (error) {
    await stopAll();
    throw new Error(`${error.message}\nopenbox: ${wm?.output ?? 'not started'}\nXvfb (exit ${xvfb.exitCode}): ${xvfb.output}`, { cause: error });
  }
  return { display, env, stop: stopAll };
}
