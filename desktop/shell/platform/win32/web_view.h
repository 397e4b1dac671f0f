#pragma once
// The web view once it exists: its settings, the page's origin served from the asset table,
// the bridge, and the rules that keep it on the page. Loads the start page when all is set.
#include "win32_shell.h"

namespace corvane::shell::platform::win32 {

void set_up_web_view(Shell& shell);

}  // namespace corvane::shell::platform::win32
