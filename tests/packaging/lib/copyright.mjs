// A Debian copyright file in the machine-readable format: its header, and for every Files
// paragraph a copyright holder and a licence whose text is given.
import assert from 'node:assert/strict';

export function assertCopyrightFile(text, { libraries = [] } = {}) {
  const paragraphs = text.trim().split(/\n\s*\n/).map((paragraph) => Object.fromEntries(
    [...paragraph.matchAll(/^([\w-]+):[ ]?(.*(?:\n[ \t].*)*)/gm)].map(([, name, value]) => [name, value])));
  const [header, ...files] = paragraphs;
  assert.equal(header.Format, 'https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/');
  assert.equal(header['Upstream-Name'], 'Corvane');
  assert.equal(files[0]?.Files, '*', 'the first Files paragraph covers the program');
  assert.match(files[0].Copyright, /Corvane Health Ltd\./);
  for (const paragraph of files) {
    assert.ok(paragraph.Files && paragraph.Copyright, `each paragraph names files and a holder: ${JSON.stringify(paragraph)}`);
    const [name, ...licenceText] = paragraph.License.split('\n');
    assert.ok(name.trim() && licenceText.join('').trim(), `${paragraph.Files}: licence ${name} with its text`);
  }
  assert.deepEqual(files.slice(1).map((paragraph) => paragraph.Files), libraries);
}
