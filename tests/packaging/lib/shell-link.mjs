// Reads the parts of a Windows shortcut (.lnk, [MS-SHLLINK]) that an installer sets: the target
// path, the description and the icon.
const HAS_ID_LIST = 0x1;
const HAS_LINK_INFO = 0x2;
const IS_UNICODE = 0x80;
const STRING_FLAGS = [['description', 0x4], ['relativePath', 0x8], ['workingDir', 0x10], ['arguments', 0x20], ['iconLocation', 0x40]];

export function parseShellLink(bytes) {
  if (bytes.readUInt32LE(0) !== 0x4c) throw new Error('not a shell link');
  const flags = bytes.readUInt32LE(0x14);
  const link = { iconIndex: bytes.readInt32LE(0x38) };
  let at = 0x4c;
  if (flags & HAS_ID_LIST) at += 2 + bytes.readUInt16LE(at);
  if (flags & HAS_LINK_INFO) {
    const localBasePath = at + bytes.readUInt32LE(at + 16);
    link.target = bytes.toString('latin1', localBasePath, bytes.indexOf(0, localBasePath));
    at += bytes.readUInt32LE(at);
  }
  const unicode = flags & IS_UNICODE;
  for (const [name, flag] of STRING_FLAGS) {
    if (!(flags & flag)) continue;
    const count = bytes.readUInt16LE(at);
    const length = unicode ? count * 2 : count;
    // Some writers count the terminating NUL as well.
    link[name] = bytes.toString(unicode ? 'utf16le' : 'latin1', at + 2, at + 2 + length).replace(/\0+$/, '');
    at += 2 + length;
  }
  return link;
}
