#pragma once
#include <string>
#include <string_view>

namespace corvane::shell::platform::gtk {

// The script injected into the page before its own scripts: it defines window.corvaneNative
// over the "corvane" message handler and signs every message with `key`.
std::string bridge_script(std::string_view key);

}  // namespace corvane::shell::platform::gtk
