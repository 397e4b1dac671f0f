/*
 * Reads and writes the Windows clipboard as CF_UNICODETEXT, converting with widen, narrow and
 * with_crlf. Both paths open the clipboard through open_clipboard, which retries briefly, and
 * close it before returning.
 */
#include "clipboard.h"

#include <cstring>

#include "text.h"

namespace corvane::shell::platform::win32 {
namespace {

// Another program may hold the clipboard for a moment; try a few times before giving up.
bool open_clipboard(HWND owner) {
  // Ten attempts, 20 ms apart, so about 200 ms pass before it gives up.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace

bool write_clipboard_text(HWND owner, std::string_view utf8) {
  const auto text = widen(with_crlf(utf8));
  // The +1 copies the terminating NUL along with the text.
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(memory);
  if (!open_clipboard(owner)) {
    GlobalFree(memory);
    return false;
  }
  // Once SetClipboardData succeeds the clipboard owns the memory.
  const bool written = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  // A failed write leaves the memory with this code, so it must be freed here.
  if (!written) GlobalFree(memory);
  return written;
}

std::optional<std::string> read_clipboard_text(HWND owner) {
  if (!open_clipboard(owner)) return std::nullopt;
  std::optional<std::string> text;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(memory))) {
      // narrow makes the copy while the lock is held. The handle itself stays with the clipboard
      // and is never freed here.
      text = narrow(wide);
      GlobalUnlock(memory);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace corvane::shell::platform::win32
