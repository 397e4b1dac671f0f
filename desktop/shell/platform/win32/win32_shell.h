#pragma once
// What the WebView2 event handlers share: the settings, the hooks, the window and the web view.
#include <optional>
#include <string>

#include "com_handler.h"
#include "platform/shell_platform.h"
#include "webview2_ids.h"

namespace corvane::shell::platform::win32 {

struct Shell {
  const ShellSpec& spec;
  const ShellHooks& hooks;
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment{};
  ComPtr<ICoreWebView2Controller> controller{};
  ComPtr<ICoreWebView2> view{};
  std::optional<std::string> error{};  // why the shell stopped before the page could show
};

// Ends the program with `reason` reported by run().
void fail(Shell& shell, std::string reason);

}  // namespace corvane::shell::platform::win32
