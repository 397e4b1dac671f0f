/*
 * Trims WebKit's context menu by a shared policy. Each item of the menu about to open is mapped to
 * a portable MenuItem kind, kept_menu_items decides which ones stay, and the rest are removed from
 * the menu in place. limit_context_menu connects the handler to the view's context-menu signal, so
 * shell.view must already exist when it is called.
 */
#include "gtk_context_menu.h"

#include <vector>

#include "context_menu_policy.h"

namespace corvane::shell::platform::gtk {
namespace {

// Separators are tested first because they have no stock action. Any action not listed here,
// custom items included, maps to MenuItem::other, so the policy still gets one entry per item.
MenuItem item_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return MenuItem::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return MenuItem::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return MenuItem::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return MenuItem::paste_as_plain_text;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return MenuItem::delete_selection;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return MenuItem::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return MenuItem::input_methods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return MenuItem::unicode_control;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return MenuItem::emoji;
    // All spelling and grammar actions share one kind, so the policy keeps or drops them together.
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return MenuItem::spelling;
    default:
      return MenuItem::other;
  }
}

// Returns TRUE, so no menu shows, when nothing is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // One entry per menu item, in menu order, so index i in items and in kept names the same WebKit
  // item.
  std::vector<MenuItem> items;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    items.push_back(item_of(static_cast<WebKitContextMenuItem*>(node->data)));
  }
  const auto kept = kept_menu_items(items);
  // Removal runs from the last index down, so the positions of items not yet visited stay the
  // same. For example, with kept = {true, false, false}, position 2 is removed first and then
  // position 1.
  for (auto i = kept.size(); i-- > 0;) {
    if (!kept[i])
      webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, static_cast<guint>(i)));
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

// No user data is passed because on_context_menu reads no shell state.
void limit_context_menu(Shell& shell) {
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvane::shell::platform::gtk
