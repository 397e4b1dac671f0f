#pragma once
// The buttons of the program's own alert(), confirm() and prompt() dialogs, on every backend.
// An alert has only the first; the dialogs are titled with the product name.
namespace corvane::shell {

inline constexpr const char* dialog_ok_label = "確定";
inline constexpr const char* dialog_cancel_label = "取消";

}  // namespace corvane::shell
