#pragma once
// What the program says, in Chinese, when the web view cannot start; the code is in hex.
#include <cstdint>
#include <string>

namespace corvane::shell::platform::win32 {

std::string loader_error(std::uint32_t code);
std::string environment_error(std::uint32_t code);
std::string web_view_error(std::uint32_t code);
std::string window_error(std::uint32_t code);

}  // namespace corvane::shell::platform::win32
