#pragma once
// The web view's context menu trimmed as context_menu_policy.h says (release builds).
#include "win32_shell.h"

namespace corvane::shell::platform::win32 {

void limit_context_menu(Shell& shell);

}  // namespace corvane::shell::platform::win32
