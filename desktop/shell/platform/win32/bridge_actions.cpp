/*
 * Wraps this window's clipboard writing and always-on-top switching as the bridge's
 * PlatformActions. Each lambda captures the HWND by value.
 */
#include "bridge_actions.h"

#include "clipboard.h"
#include "main_window.h"

namespace corvane::shell::platform::win32 {

PlatformActions bridge_actions(HWND window) {
  return {
      .write_clipboard_text = [window](const std::string& text) { return write_clipboard_text(window, text); },
      .keep_above = [window](bool on_top) { return set_always_on_top(window, on_top); },
  };
}

}  // namespace corvane::shell::platform::win32
