/*
 * Lets WebKit's WebDriver control the window when the inspector-server variable is set. The
 * context then allows automation, and each session started on it is told the program's name and
 * version. Whenever such a session asks for a new view, it is handed the shell's existing one. The
 * Shell passed in must outlive the context, since its address is kept as signal data.
 */
#include "gtk_automation.h"

#include <cstdio>

namespace corvane::shell::platform::gtk {
namespace {

// Every create-web-view request gets the same main view, so WebDriver drives the real window
// rather than a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) { return static_cast<Shell*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  unsigned major = 0, minor = 0, micro = 0;
  // Parts missing from the version string stay 0; "2.1" gives 2.1.0.
  std::sscanf(shell.spec.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.spec.application_name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &shell);
}

}  // namespace

bool allow_automation(WebKitWebContext* context, Shell& shell) {
  // WebKitWebDriver starts the program with this variable pointing at its inspector server.
  if (!g_getenv("WEBKIT_INSPECTOR_SERVER")) return false;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  return true;
}

}  // namespace corvane::shell::platform::gtk
