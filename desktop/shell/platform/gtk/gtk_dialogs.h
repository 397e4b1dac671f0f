#pragma once
#include "gtk_shell.h"

namespace corvane::shell::platform::gtk {

// alert(), confirm() and prompt() open the program's own dialogs, titled with the product
// name, instead of WebKit's overlay that shows the page's address.
void use_native_script_dialogs(Shell& shell);

}  // namespace corvane::shell::platform::gtk
