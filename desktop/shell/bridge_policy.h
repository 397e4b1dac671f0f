#pragma once
// The bridge grants the page exactly two operations: write text to the clipboard and set its
// window's always-on-top state. Any script in the web view can post to the bridge, so every
// message is checked here before anything runs.
#include <string>
#include <string_view>

#include "bridge_call.h"

namespace corvane::shell {

inline constexpr std::string_view op_write_clipboard_text = "clipboard.writeText";
inline constexpr std::string_view op_set_always_on_top = "window.setAlwaysOnTop";

// `bridge_key` is the key given to the injected bridge script at this start.
BridgeDecision check_bridge_call(const BridgeCall& call, std::string_view bridge_key);

// A fresh random key for the injected bridge, 32 hex digits.
std::string new_bridge_key();

}  // namespace corvane::shell
