// Reading the real window through X: names, geometry, state, the clipboard, key presses.
import { run, waitFor } from '../../lib/processes.mjs';

async function tool(display, command, args) {
  const result = await run(command, args, { env: display.env });
  if (result.code !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${result.stderr.trim()}`);
  return result.stdout;
}

// Visible top-level windows whose title contains `text`: [{ id, name }]. The title is read from
// _NET_WM_NAME, which a program under a C locale still sets while its WM_NAME is left out.
export async function windowsNamed(display, text) {
  const found = await run('xdotool', ['search', '--onlyvisible', '--class', ''], { env: display.env });
  const windows = [];
  for (const id of found.stdout.split('\n').filter(Boolean)) {
    const wide = await run('xprop', ['-id', id, '-notype', '_NET_WM_NAME'], { env: display.env });
    const quoted = /^_NET_WM_NAME = "(.*)"$/m.exec(wide.stdout);
    const name = quoted ? JSON.parse(`"${quoted[1]}"`) : (await run('xdotool', ['getwindowname', id], { env: display.env })).stdout.replace(/\n$/, '');
    if (name.includes(text)) windows.push({ id, name });
  }
  return windows;
}

// Waits for a visible window whose title is exactly `title` and returns its id.
export async function waitForWindow(display, title, timeout = 15_000) {
  const window = await waitFor(async () => (await windowsNamed(display, title)).find((w) => w.name === title),
    { timeout, interval: 100, what: `a window titled "${title}"` });
  return window.id;
}

export async function windowName(display, id) {
  return (await tool(display, 'xdotool', ['getwindowname', id])).replace(/\n$/, '');
}

// The inner size of the window, as the window manager has it.
export async function windowSize(display, id) {
  const shell = await tool(display, 'xdotool', ['getwindowgeometry', '--shell', id]);
  const value = (key) => Number(shell.match(new RegExp(`^${key}=(\\d+)`, 'm'))[1]);
  return { width: value('WIDTH'), height: value('HEIGHT') };
}

export async function resizeWindow(display, id, width, height) {
  await tool(display, 'xdotool', ['windowsize', id, String(width), String(height)]);
}

// The window's _NET_WM_STATE atoms, e.g. ['_NET_WM_STATE_ABOVE'].
export async function windowState(display, id) {
  const out = await tool(display, 'xprop', ['-id', id, '_NET_WM_STATE']);
  return out.includes('=') ? out.split('=')[1].split(',').map((s) => s.trim()).filter(Boolean) : [];
}

export async function readClipboard(display) {
  return tool(display, 'xclip', ['-o', '-selection', 'clipboard']);
}

export async function pressKey(display, id, key) {
  // Real (XTEST) key events to the focused window: GTK ignores keys sent to a window directly.
  await tool(display, 'xdotool', ['windowactivate', '--sync', id]);
  await tool(display, 'xdotool', ['key', key]);
}

// Types text as real key events into the focused control of the window.
export async function typeText(display, id, text) {
  await tool(display, 'xdotool', ['windowactivate', '--sync', id]);
  await tool(display, 'xdotool', ['type', '--delay', '20', text]);
}

export async function pidOfWindow(display, id) {
  return Number((await tool(display, 'xdotool', ['getwindowpid', id])).trim());
}
