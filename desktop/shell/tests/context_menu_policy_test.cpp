#include "context_menu_policy.h"

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

constexpr auto sep = MenuItem::separator;
constexpr auto other = MenuItem::other;

TEST(ContextMenuPolicy, KeepsTheEditingItemsWithTidySeparators) {
  const struct {
    const char* why;
    std::vector<MenuItem> menu;
    std::vector<bool> kept;
  } cases[] = {
      {"navigation only", {other, other, sep, other}, {false, false, false, false}},
      {"empty", {}, {}},
      {"editing kept, in order",
       {MenuItem::undo, MenuItem::redo, sep, MenuItem::cut, MenuItem::copy, MenuItem::paste,
        MenuItem::paste_as_plain_text, MenuItem::delete_selection, sep, MenuItem::select_all},
       {true, true, true, true, true, true, true, true, true, true}},
      {"separators at the ends go", {sep, MenuItem::copy, sep}, {false, true, false}},
      {"a removed run leaves one separator",
       {MenuItem::cut, sep, other, other, sep, MenuItem::paste},
       {true, true, false, false, false, true}},
      {"removed items at the ends take their separators",
       {other, sep, MenuItem::spelling, MenuItem::spelling, sep, MenuItem::input_methods, MenuItem::unicode_control,
        MenuItem::emoji, sep, other},
       {false, false, true, true, true, true, true, true, false, false}},
  };
  for (const auto& c : cases) { EXPECT_EQ(kept_menu_items(c.menu), c.kept) << c.why; }
}

}  // namespace
}  // namespace corvane::shell
