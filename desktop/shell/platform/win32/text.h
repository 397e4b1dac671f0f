#pragma once
// Text conversions between the portable shell (UTF-8) and Win32 (UTF-16).
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::shell::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Windows line ends: each "\n" not already after "\r" becomes "\r\n", as Windows programs and
// the edit controls of the clinics' older record systems expect on paste.
std::string with_crlf(std::string_view text);

// "0x80070002": how a Windows error code is written for a person to look up.
std::string hex_code(std::uint32_t code);

}  // namespace corvane::shell::platform::win32
