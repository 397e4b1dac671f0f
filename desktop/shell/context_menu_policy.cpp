/*
 * Marks which context menu entries stay: editing items are kept, and a separator only when it lies
 * between two kept editing items.
 */
#include "context_menu_policy.h"

#include <algorithm>
#include <array>

namespace corvane::shell {
namespace {

constexpr std::array editing_items{
    MenuItem::undo,
    MenuItem::redo,
    MenuItem::cut,
    MenuItem::copy,
    MenuItem::paste,
    MenuItem::paste_as_plain_text,
    MenuItem::delete_selection,
    MenuItem::select_all,
    MenuItem::input_methods,
    MenuItem::unicode_control,
    MenuItem::emoji,
    MenuItem::spelling,
};

bool is_editing(MenuItem item) { return std::ranges::find(editing_items, item) != editing_items.end(); }

}  // namespace

std::vector<bool> kept_menu_items(std::span<const MenuItem> menu) {
  std::vector<bool> kept(menu.size(), false);
  // A separator stays only between two kept editing items, once.
  const auto none = menu.size();
  // after_item records that some editing item was kept; separator holds the index of the first
  // separator seen since the last kept item, or none.
  bool after_item = false;
  auto separator = none;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i] == MenuItem::separator) {
      if (after_item && separator == none) separator = i;
    } else if (is_editing(menu[i])) {
      // Example: [separator, copy, separator, separator, other, paste, separator] keeps copy, the
      // first middle separator and paste; the leading and trailing separators never see a kept
      // item on both sides.
      if (separator != none) kept[separator] = true;
      separator = none;
      kept[i] = true;
      after_item = true;
    }
  }
  return kept;
}

}  // namespace corvane::shell
