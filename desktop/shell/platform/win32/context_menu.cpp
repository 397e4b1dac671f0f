#include "context_menu.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::shell::platform::win32 {
namespace {

constexpr std::array<std::wstring_view, 9> kept_items{
    L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"emoji", L"spellCheck",
};

ComPtr<ICoreWebView2ContextMenuItem> item_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
  ComPtr<ICoreWebView2ContextMenuItem> item;
  items->GetValueAtIndex(index, &item);
  return item;
}

bool is_separator(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  return item && SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
}

bool is_kept(ICoreWebView2ContextMenuItem* item) {
  if (is_separator(item)) return true;
  LPWSTR name = nullptr;
  if (!item || FAILED(item->get_Name(&name))) return false;
  const auto value = take_com_string(name);
  return std::find(kept_items.begin(), kept_items.end(), value) != kept_items.end();
}

UINT32 count_of(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  items->get_Count(&count);
  return count;
}

// Sets Handled, so no menu shows, when nothing is left.
HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(&items))) return S_OK;
  for (UINT32 i = count_of(items.Get()); i-- > 0;) {
    if (!is_kept(item_at(items.Get(), i).Get())) items->RemoveValueAtIndex(i);
  }
  // Drop leading, trailing and doubled separators left by the removals.
  for (UINT32 i = count_of(items.Get()); i-- > 0;) {
    const bool last = i + 1 == count_of(items.Get());
    if (is_separator(item_at(items.Get(), i).Get()) &&
        (i == 0 || last || is_separator(item_at(items.Get(), i + 1).Get()))) {
      items->RemoveValueAtIndex(i);
    }
  }
  if (count_of(items.Get()) == 0) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

void limit_context_menu(Shell& shell) {
  ComPtr<ICoreWebView2_11> view;
  if (FAILED(shell.view.As(&view))) return;
  EventRegistrationToken token;
  view->add_ContextMenuRequested(handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                                     [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                       return on_context_menu(args);
                                     })
                                     .Get(),
                                 &token);
}

}  // namespace corvane::shell::platform::win32
