#pragma once
#include "gtk_shell.h"

namespace corvane::shell::platform::gtk {

// Injects the page bridge into the main frame and answers its messages.
void install_bridge(WebKitUserContentManager* content, Shell& shell);

}  // namespace corvane::shell::platform::gtk
