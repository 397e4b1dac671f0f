#pragma once
// What the GTK backend's signal handlers share: the window settings, the hooks, and the one window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell_platform.h"

namespace corvane::shell::platform::gtk {

struct Shell {
  const ShellSpec& spec;
  const ShellHooks& hooks;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

}  // namespace corvane::shell::platform::gtk
