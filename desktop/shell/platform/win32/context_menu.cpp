/*
 * Trims the web view's context menu each time one is requested. Every native item is mapped to a
 * portable MenuItem by its kind and name, kept_menu_items decides from that list which to keep,
 * and the rejected items are removed from the live collection. limit_context_menu needs a view
 * that supports ICoreWebView2_11; otherwise it registers nothing and the menu stays as WebView2
 * builds it.
 */
#include "context_menu.h"

#include <string_view>
#include <utility>
#include <vector>

#include "context_menu_policy.h"

namespace corvane::shell::platform::win32 {
namespace {

// Native item names and their portable items; a name not listed here becomes MenuItem::other.
constexpr std::pair<std::wstring_view, MenuItem> named_items[] = {
    {L"undo", MenuItem::undo},
    {L"redo", MenuItem::redo},
    {L"cut", MenuItem::cut},
    {L"copy", MenuItem::copy},
    {L"paste", MenuItem::paste},
    {L"pasteAndMatchStyle", MenuItem::paste_as_plain_text},
    {L"selectAll", MenuItem::select_all},
    {L"emoji", MenuItem::emoji},
    {L"spellCheck", MenuItem::spelling},
};

ComPtr<ICoreWebView2ContextMenuItem> item_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
  ComPtr<ICoreWebView2ContextMenuItem> item;
  items->GetValueAtIndex(index, &item);
  return item;
}

// Separators are recognised by kind before the name is read. A null item or a failed name read
// yields MenuItem::other.
MenuItem item_of(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  if (item && SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
    return MenuItem::separator;
  }
  LPWSTR name = nullptr;
  if (!item || FAILED(item->get_Name(&name))) return MenuItem::other;
  const auto value = take_com_string(name);
  for (const auto& [native, portable] : named_items) {
    if (native == value) return portable;
  }
  return MenuItem::other;
}

// Sets Handled, so no menu shows, when nothing is left.
HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  // If the collection cannot be read, the menu shows unchanged.
  if (FAILED(args->get_MenuItems(&items))) return S_OK;
  UINT32 count = 0;
  items->get_Count(&count);
  std::vector<MenuItem> menu;
  // The positions in `menu` match the collection's indices, so kept[i] speaks for native item i.
  for (UINT32 i = 0; i < count; ++i) menu.push_back(item_of(item_at(items.Get(), i).Get()));
  const auto kept = kept_menu_items(menu);
  bool any = false;
  // Removing from the back keeps the indices still to visit valid, because a removal shifts only
  // later items, which are already done. For example, with [cut, separator, copy] and kept [true,
  // false, true], only index 1 is removed.
  for (auto i = static_cast<UINT32>(kept.size()); i-- > 0;) {
    if (kept[i]) {
      any = true;
    } else {
      items->RemoveValueAtIndex(i);
    }
  }
  if (!any) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

// The token is not kept, so nothing here ever unregisters the handler.
void limit_context_menu(Shell& shell) {
  ComPtr<ICoreWebView2_11> view;
  if (FAILED(shell.view.As(&view))) return;
  EventRegistrationToken token;
  view->add_ContextMenuRequested(
      handler<ICoreWebView2ContextMenuRequestedEventHandler>([](ICoreWebView2*,
                                                                ICoreWebView2ContextMenuRequestedEventArgs* args) {
        return on_context_menu(args);
      }).Get(),
      &token);
}

}  // namespace corvane::shell::platform::win32
