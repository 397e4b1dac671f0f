#pragma once
// The script every backend injects before the page's own: window.corvaneNative, built from the
// operations of bridge_operations.h and carried over the backend's transport.
#include <span>
#include <string>
#include <string_view>

namespace corvane::shell {

enum class BridgeTransport {
  webkit,    // a WebKit script message handler named `bridge_channel`, replying through its promise
  webview2,  // chrome.webview messages
};

inline constexpr std::string_view bridge_channel = "corvane";

// Only the top document of `origin` gets the bridge; `key` signs every message.
std::string bridge_script(BridgeTransport transport, std::string_view origin, std::string_view key);

// The script's source files, embedded at build time from bridge/.
struct BridgeScriptFile {
  std::string_view name;  // e.g. "bridge.js"
  std::string_view text;
};
std::span<const BridgeScriptFile> bridge_script_files();

}  // namespace corvane::shell
