#pragma once
// The web view's context menu reduced to the editing items (release builds).
#include "win32_shell.h"

namespace corvane::shell::platform::win32 {

void limit_context_menu(Shell& shell);

}  // namespace corvane::shell::platform::win32
