#pragma once
#include "gtk_shell.h"

namespace corvane::shell::platform::gtk {

// Release builds trim WebKit's context menu as context_menu_policy.h says.
void limit_context_menu(Shell& shell);

}  // namespace corvane::shell::platform::gtk
