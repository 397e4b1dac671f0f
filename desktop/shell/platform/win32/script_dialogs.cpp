/*
 * Replaces WebView2's JavaScript dialogs with a task dialog titled with the application name. The
 * event handler takes a deferral and posts the work to the window's message loop. There, ask shows
 * the dialog and Accept is called only for the OK button; the deferral is then completed whatever
 * the answer. The handler captures `shell` by reference, so the Shell must outlive the view's
 * events.
 */
#include "script_dialogs.h"

#include <commctrl.h>

#include "main_window.h"
#include "script_dialog_text.h"
#include "text.h"

namespace corvane::shell::platform::win32 {
namespace {

// True when the person chose 確定. A prompt shows its default answer, which 確定 returns.
bool ask(HWND owner, const std::wstring& title, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
         const std::wstring& default_text) {
  const auto cancel_label = widen(dialog_cancel_label);
  const auto ok_label = widen(dialog_ok_label);
  // Cancel comes first and OK second, so an alert can show only OK by starting at buttons + 1.
  const TASKDIALOG_BUTTON buttons[] = {{IDCANCEL, cancel_label.c_str()}, {IDOK, ok_label.c_str()}};
  const bool alert = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  const std::wstring content =
      kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT ? message + L"\n\n" + default_text : message;
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Cancellation lets Esc or the close button count as cancel, even for the one-button alert.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszContent = content.c_str();
  config.pButtons = alert ? buttons + 1 : buttons;
  config.cButtons = alert ? 1 : 2;
  config.nDefaultButton = IDOK;
  int chosen = IDCANCEL;
  // A failed TaskDialogIndirect counts as cancel.
  return SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)) && chosen == IDOK;
}

// The dialog opens from the message loop, not inside the event, which waits on its deferral.
HRESULT on_script_dialog(Shell& shell, ICoreWebView2ScriptDialogOpeningEventArgs* event) {
  // Holding the event arguments in a ComPtr keeps them alive until the posted task runs.
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args(event);
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without a deferral, no dialog is shown.
  if (FAILED(args->GetDeferral(&deferral))) return S_OK;
  const auto title = widen(shell.spec.application_name);
  post_task(shell.window, [&shell, args, deferral, title] {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    args->get_Kind(&kind);
    LPWSTR message = nullptr;
    args->get_Message(&message);
    LPWSTR default_text = nullptr;
    args->get_DefaultText(&default_text);
    const auto answer = take_com_string(default_text);
    if (ask(shell.window, title, kind, take_com_string(message), answer)) {
      // Only a prompt takes result text; it is the unchanged default answer.
      if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) args->put_ResultText(answer.c_str());
      args->Accept();
    }
    // Completing without Accept makes the page see a cancel, such as false from confirm().
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace

void use_native_script_dialogs(Shell& shell) {
  EventRegistrationToken token;
  shell.view->add_ScriptDialogOpening(
      handler<ICoreWebView2ScriptDialogOpeningEventHandler>([&shell](ICoreWebView2*,
                                                                     ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        return on_script_dialog(shell, args);
      }).Get(),
      &token);
}

}  // namespace corvane::shell::platform::win32
