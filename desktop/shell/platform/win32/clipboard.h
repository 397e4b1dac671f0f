#pragma once
// The system clipboard as Unicode text with Windows line ends.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell::platform::win32 {

// Replaces the clipboard's content with `utf8` as CF_UNICODETEXT. False when it cannot.
bool write_clipboard_text(HWND owner, std::string_view utf8);

// The clipboard's CF_UNICODETEXT as UTF-8, exactly as stored; nullopt when there is none.
std::optional<std::string> read_clipboard_text(HWND owner);

}  // namespace corvane::shell::platform::win32
