#pragma once
// What the program says, in Chinese, when the web view cannot start; the code is in hex.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::shell::platform::win32 {

std::string loader_error(std::uint32_t code);
std::string environment_error(std::uint32_t code);
std::string web_view_error(std::uint32_t code);
std::string window_error(std::uint32_t code);

// Microsoft's page where a person gets the Evergreen WebView2 runtime installer.
std::string_view runtime_download_page();

// What the start-up failure box says: that Corvane could not start, then the reason.
std::string startup_failure_text(std::string_view reason);

}  // namespace corvane::shell::platform::win32
