#pragma once
// Test builds only: lets WebKit's WebDriver drive the real window.
#include "gtk_shell.h"

namespace corvane::shell::platform::gtk {

// True when WebDriver launched this process; the main view must then be created as
// controlled by automation, and the driver's sessions are handed that view.
bool allow_automation(WebKitWebContext* context, Shell& shell);

}  // namespace corvane::shell::platform::gtk
