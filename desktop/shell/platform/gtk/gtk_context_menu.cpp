#include "gtk_context_menu.h"

#include <algorithm>
#include <array>

namespace corvane::shell::platform::gtk {
namespace {

constexpr std::array kept_actions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,             WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,           WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,   WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,  WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool is_kept(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  const auto action = webkit_context_menu_item_get_stock_action(item);
  return std::find(kept_actions.begin(), kept_actions.end(), action) != kept_actions.end();
}

bool is_separator_at(WebKitContextMenu* menu, guint index) {
  auto* item = webkit_context_menu_get_item_at_position(menu, index);
  return item && webkit_context_menu_item_is_separator(item);
}

// Returns TRUE, so no menu shows, when nothing is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    auto* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!is_kept(item)) webkit_context_menu_remove(menu, item);
  }
  // Drop leading, trailing and doubled separators left by the removals.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    const bool last = i + 1 == webkit_context_menu_get_n_items(menu);
    if (is_separator_at(menu, i) && (i == 0 || last || is_separator_at(menu, i + 1))) {
      webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, i));
    }
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void limit_context_menu(Shell& shell) {
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvane::shell::platform::gtk
