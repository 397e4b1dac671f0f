/*
 * Checks the UTF-8 and UTF-16 conversions, the line-end rewriting used before pasting into Windows
 * programs, and how error codes are written for a person.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace corvane::shell::platform::win32 {
namespace {

TEST(WithCrlf, TurnsEachLineFeedIntoAWindowsLineEnd) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"主訴：頭痛三日", "主訴：頭痛三日"},
      {"主訴：頭痛\n舌淡紅\n", "主訴：頭痛\r\n舌淡紅\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"already\r\nwindows\n", "already\r\nwindows\r\n"},
      {"lone\rreturn", "lone\rreturn"},
  };
  // A CRLF already present is not doubled and a lone carriage return is left alone; only a bare
  // line feed gains a \r.
  for (const auto& c : cases) EXPECT_EQ(with_crlf(c.text), c.expected) << c.text;
}

TEST(Utf16, RoundTripsChineseAndSymbolsOutsideTheBasicPlane) {
  // The last character lies outside the basic plane, so the round trip exercises surrogate pairs
  // in both directions.
  for (const std::string text : {"", "Corvane 中醫病歷助理", "脈弦細\r\n𠀋"}) EXPECT_EQ(narrow(widen(text)), text);
  EXPECT_EQ(widen("中醫"), L"中醫");
}

TEST(HexCode, WritesEightUpperCaseDigits) {
  EXPECT_EQ(hex_code(0x80070002u), "0x80070002");
  EXPECT_EQ(hex_code(0x7Eu), "0x0000007E");
}

}  // namespace
}  // namespace corvane::shell::platform::win32
