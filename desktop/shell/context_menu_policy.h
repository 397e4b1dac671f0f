#pragma once
// Release builds keep only the editing items of the web view's context menu (undo, cut, copy,
// paste, select all, input methods, emoji, spelling); navigation, reload, inspection and
// everything else go. Each backend names its native items in these terms and removes the rest.
#include <span>
#include <vector>

namespace corvane::shell {

enum class MenuItem {
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  paste_as_plain_text,
  delete_selection,
  select_all,
  input_methods,
  unicode_control,
  emoji,
  spelling,  // a suggestion, "no guesses", ignore or learn a word
  other,
};

// Which of `menu`'s items stay, in order: the editing items, with the separators between them
// but none first, last or twice in a row. The menu is not shown when none stays.
std::vector<bool> kept_menu_items(std::span<const MenuItem> menu);

}  // namespace corvane::shell
