#pragma once
#include "gtk_shell.h"

namespace corvane::shell::platform::gtk {

// Release builds keep only the editing items of WebKit's context menu (cut, copy, paste,
// select all, spelling); navigation, reload and inspection go.
void limit_context_menu(Shell& shell);

}  // namespace corvane::shell::platform::gtk
