/*
 * Tests clean_draft and DraftRelay against one shared table of raw model outputs, each paired with
 * the cleaned record it must yield and whether streaming it forces the shown preview to be
 * replaced. The relay test feeds every raw output in pieces of several sizes through callbacks
 * that act as the page, so the preview must end equal to the cleaned record wherever the pieces
 * split. Two smaller tests check what the relay holds back mid-stream and that a page refusing
 * text makes add fail.
 */
#include <gtest/gtest.h>

#include "ai/draft_cleanup.h"

namespace corvane::ai {
namespace {

// One raw model output, the record clean_draft must make of it, and whether relaying it must clear
// the preview.
struct Case {
  const char* name;
  std::string raw;
  std::string draft;
  bool reset;  // whether a preview streamed in small pieces must be replaced
};

const std::vector<Case>& cases() {
  // Only the long-chatter case expects a reset; the shorter preambles and fences must be held back
  // and never reach the preview.
  static const std::vector<Case> all = {
      {"clean", "【主訴】右膝痛。\n【醫囑】熱敷。\n", "【主訴】右膝痛。\n【醫囑】熱敷。", false},
      {"CR LF and lone CR", "【主訴】右膝痛。\r\n【舌診】淡紅。\r【醫囑】熱敷。\r\n",
       "【主訴】右膝痛。\n【舌診】淡紅。\n【醫囑】熱敷。", false},
      {"preamble", "以下是病歷：\n\n【主訴】右膝痛。", "【主訴】右膝痛。", false},
      {"fenced with a language", "```text\n【主訴】右膝痛。\n【醫囑】熱敷。\n```\n", "【主訴】右膝痛。\n【醫囑】熱敷。",
       false},
      {"preamble and fence", "好的。\n```\n【主訴】右膝痛。\n```", "【主訴】右膝痛。", false},
      {"indented first heading", "  【主訴】右膝痛。", "【主訴】右膝痛。", false},
      {"backticks inside a line stay", "【處方】`x`\n``y", "【處方】`x`\n``y", false},
      {"no section at all", "抱歉，無法協助。", "抱歉，無法協助。", false},
      {"long chatter before the record", "說明一\n說明二\n說明三\n【主訴】右膝痛。", "【主訴】右膝痛。", true},
      {"only white space", " \n\t\n", "", false},
  };
  return all;
}

TEST(CleanDraft, NormalisesAndStripsWhatTheModelAdded) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_draft(c.raw), c.draft);
  }
}

// Streams the raw output in pieces of every size and checks that the page ends up showing the
// cleaned record, and replaces its preview only when the output forced it.
TEST(DraftRelay, PreviewEndsEqualToTheRecord) {
  for (const auto& c : cases()) {
    // Pieces of one and two bytes cut through the multi-byte characters of the headings, so splits
    // inside a character are covered too.
    for (std::size_t piece : {1u, 2u, 3u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      std::string preview;
      int resets = 0;
      // The comma expressions do the page's work and then return true, meaning the page is still
      // there.
      DraftRelay relay([&](std::string_view t) { return preview += t, true; },
                       [&] { return preview.clear(), ++resets, true; });
      for (std::size_t i = 0; i < c.raw.size(); i += piece) ASSERT_TRUE(relay.add(c.raw.substr(i, piece)));
      ASSERT_TRUE(relay.finish());
      EXPECT_EQ(relay.draft(), c.draft);
      // Trailing blanks the relay already showed are ignored; for "only white space"
      // find_last_not_of gives npos, npos + 1 wraps to 0, and the compared preview is empty.
      EXPECT_EQ(preview.substr(0, preview.find_last_not_of(" \t\n") + 1), c.draft);
      EXPECT_EQ(resets > 0, c.reset);
    }
  }
}

// "右膝" has no backtick and shows at once; the trailing "``" could open a fence and is held; "x"
// proves it cannot, so the held bytes are released with it.
TEST(DraftRelay, ShowsARecordAtOnceAndHoldsBackOnlyWhatMayBeAFence) {
  std::string preview;
  DraftRelay relay([&](std::string_view t) { return preview += t, true; }, [] { return true; });
  relay.add("【主訴】右膝");
  EXPECT_EQ(preview, "【主訴】右膝");
  relay.add("痛。\n``");
  EXPECT_EQ(preview, "【主訴】右膝痛。\n");
  relay.add("x");
  EXPECT_EQ(preview, "【主訴】右膝痛。\n``x");
}

TEST(DraftRelay, ReportsAPageThatWentAway) {
  // The page callback's false is passed back by add, so the caller can stop streaming.
  DraftRelay relay([](std::string_view) { return false; }, [] { return true; });
  EXPECT_FALSE(relay.add("【主訴】右膝痛。"));
}

}  // namespace
}  // namespace corvane::ai
