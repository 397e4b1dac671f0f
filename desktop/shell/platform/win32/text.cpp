/*
 * Implements the text helpers. widen and narrow each call the Win32 converter twice: first with no
 * buffer to learn the output length, then to fill a string of exactly that length. with_crlf
 * copies byte by byte, adding \r before each bare \n, and hex_code writes eight hex digits from
 * the top nibble down.
 */
#include "text.h"

#include <windows.h>

namespace corvane::shell::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // Empty input returns early, because the converter treats a zero-length input as an error rather
  // than giving an empty result.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  // Same two-pass sizing as widen, and the same early return for empty input.
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  // One extra byte per sixteen is only a guess at the added \r bytes; if more are needed the
  // string grows.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Checking the byte before keeps an existing \r\n as it is; a \n at index 0 has no byte before
    // it and always gets a \r.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string hex_code(std::uint32_t code) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  // Shifts 28, 24, … 0 take the nibbles from high to low, so 0x7E comes out as 0x0000007E with its
  // leading zeros.
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(code >> shift) & 0xF]);
  return out;
}

}  // namespace corvane::shell::platform::win32
