// Facts about a PNG screenshot, read with ImageMagick.
import { run } from '../../lib/processes.mjs';

// { width, height, colors } where colors counts distinct pixel values.
export async function describePng(png) {
  const result = await run('identify', ['-format', '%w %h %k', 'png:-'], { input: png });
  if (result.code !== 0) throw new Error(`identify failed: ${result.stderr}`);
  const [width, height, colors] = result.stdout.trim().split(' ').map(Number);
  return { width, height, colors };
}

// The colour of one pixel as "srgb(r,g,b)"-like text from ImageMagick, e.g. "srgb(244,247,246)".
export async function pixel(png, x, y) {
  const result = await run('convert', ['png:-', '-format', `%[pixel:p{${x},${y}}]`, 'info:-'], { input: png });
  if (result.code !== 0) throw new Error(`convert failed: ${result.stderr}`);
  return result.stdout.trim();
}
