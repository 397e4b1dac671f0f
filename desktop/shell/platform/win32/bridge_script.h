#pragma once
// The page bridge for WebView2: `window.corvaneNative`, the same object the GTK backend gives,
// carried over chrome.webview messages in the format of bridge_message.h.
#include <string>
#include <string_view>

namespace corvane::shell::platform::win32 {

// `origin` is the page's origin, e.g. "corvane://app"; `key` the per-start bridge key.
std::string bridge_script(std::string_view origin, std::string_view key);

}  // namespace corvane::shell::platform::win32
