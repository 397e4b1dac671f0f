/*
 * Shows the start-up failure text in a modal error box that has no owner window, unless
 * CORVANE_NO_DIALOG is exactly "1".
 */
#include "startup_dialog.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "startup_error.h"
#include "text.h"

namespace corvane::shell::platform::win32 {

void show_startup_failure(std::string_view title, std::string_view reason) {
  const char* quiet = std::getenv("CORVANE_NO_DIALOG");
  // Any other value, such as "0" or "true", still shows the box.
  if (quiet && std::string_view(quiet) == "1") return;
  MessageBoxW(nullptr, widen(startup_failure_text(reason)).c_str(), widen(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace corvane::shell::platform::win32
