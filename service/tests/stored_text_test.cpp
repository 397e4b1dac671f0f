// The one rule on the characters stored text may hold, at its edges, and the two ways it is
// applied: removing them from generated text, and making request text fit for the logs.
#include <gtest/gtest.h>

#include "support/stored_text.h"

namespace corvane::support {
namespace {

TEST(StoredText, RefusesControlsSeparatorsAndDirectionMarksAndNothingBeside) {
  for (char32_t c :
       {0x00, 0x08, 0x0B, 0x0D, 0x1B, 0x1F, 0x7F, 0x80, 0x85, 0x9F, 0x2028, 0x2029, 0x202A, 0x202E, 0x2066, 0x2069})
    EXPECT_TRUE(is_unstorable(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x09, 0x0A, 0x20, 0x7E, 0xA0, 0x2027, 0x202F, 0x2065, 0x206A, 0x3000, 0x5FC3, 0xFFFD})
    EXPECT_FALSE(is_unstorable(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(StoredText, RemovesWhatItRefusesAndKeepsEveryOtherCharacter) {
  const std::string nul("\0", 1);
  const struct {
    std::string given;
    std::string kept;
  } cases[] = {
      {"【主訴】頭痛" + nul + "三天\x1b[0m", "【主訴】頭痛三天[0m"},
      {"桂枝\u202e湯\u2066 5g\u2069\u2028", "桂枝湯 5g"},
      {"舌紅\x7f\u0085苔白\t脈弦\n", "舌紅苔白\t脈弦\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_unstorable(c.given), c.kept) << c.given;
    EXPECT_EQ(has_unstorable(c.given), c.given != c.kept) << c.given;
  }
}

TEST(StoredText, LoggedRequestTextIsWellFormedWithoutNul) {
  const std::string nul("\0", 1);
  const struct {
    std::string given;
    std::string logged;
  } cases[] = {
      {"/api/x" + nul + "y", "/api/x\uFFFDy"}, {"/api/x\xFFy", "/api/x\uFFFDy"}, {"/api/\xE7\x8E", "/api/\uFFFD\uFFFD"},
      {"/api/\xC0\xAF", "/api/\uFFFD\uFFFD"},  {"/api/病人\t", "/api/病人\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggable(c.given), c.logged) << c.given;
}

}  // namespace
}  // namespace corvane::support
