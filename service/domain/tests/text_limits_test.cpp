/*
 * Pins down two drafter helpers, notes_too_short and split_chunks, and both must count UTF-8
 * characters rather than bytes.
 */
#include <gtest/gtest.h>

#include "domain/drafter.h"
#include "support/utf8.h"

namespace corvane::domain {
namespace {

// By these cases, notes of three characters or fewer after trimming are too short, and four are
// enough: 'abc' and three emoji fail, while 'abcd' passes.
TEST(NotesTooShort, CountsCharactersAfterTrimmingAsciiAndFullWidthSpace) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {" \t\n\u3000", true},
      {"abc", true},
      {"abcd", false},
      {"\u3000\u3000腰痛\u3000", true},
      {"腰痛3天", false},
      {" \u3000腰 痛 三\u3000", false},  // inner spaces count
      {"😀😀😀", true},                     // 12 bytes, 3 characters
      {"😀😀😀😀", false},
  };
  for (const auto& [notes, too_short] : cases) EXPECT_EQ(notes_too_short(notes), too_short) << notes;
}

TEST(SplitChunks, CutsAtCharacterBoundariesAndLosesNothing) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::vector<std::string> expected;
  };
  // A limit of 0 returns the text as a single chunk, and empty text gives no chunks at all.
  const Case cases[] = {
      {"", 3, {}},
      {"abcdef", 4, {"abcd", "ef"}},
      {"腰痛三天", 3, {"腰痛三", "天"}},
      {"腰痛三天", 4, {"腰痛三天"}},
      {"a😀b😀", 2, {"a😀", "b😀"}},
      {"【主訴】", 1, {"【", "主", "訴", "】"}},
      {"x\xff\xfey", 2, {"x\xff", "\xfey"}},    // stray bytes count one each
      {"a\xe8\x85", 1, {"a", "\xe8", "\x85"}},  // a cut-off character is not joined up
      {"腰痛", 0, {"腰痛"}},
  };
  for (const Case& c : cases) {
    const auto chunks = split_chunks(c.text, c.chars);
    EXPECT_EQ(chunks, c.expected) << c.text << " / " << c.chars;
    // The rejoined chunks must equal the input byte for byte, so no case may drop or repeat a
    // byte.
    std::string joined;
    for (const std::string& chunk : chunks) joined += chunk;
    EXPECT_EQ(joined, c.text);
  }
}

}  // namespace
}  // namespace corvane::domain
