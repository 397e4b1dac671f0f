/*
 * Answers the page's alert, confirm and prompt with GTK message dialogs owned by the program.
 * on_script_dialog builds a modal dialog on the shell's window and keeps a reference to the
 * WebKitScriptDialog in a heap PendingDialog. It then returns at once. on_response later writes
 * the user's answer back, closes the script dialog, and frees both the record and the widget.
 * use_native_script_dialogs needs shell.view to exist.
 */
#include "gtk_dialogs.h"

#include "script_dialog_text.h"

namespace corvane::shell::platform::gtk {
namespace {

// State shared by the two handlers for one open dialog. It is created in on_script_dialog and
// deleted only in on_response.
struct PendingDialog {
  WebKitScriptDialog* script;
  GtkEntry* entry;  // prompt() only
};

void on_response(GtkDialog* box, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Any other response, such as Cancel or closing the dialog window, counts as a refusal.
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->script, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt sets no text at all.
      if (ok) webkit_script_dialog_prompt_set_text(pending->script, gtk_entry_get_text(pending->entry));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // The script dialog is closed before the reference taken in on_script_dialog is dropped, so it
  // is still valid here.
  webkit_script_dialog_close(pending->script);
  webkit_script_dialog_unref(pending->script);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(script);
  GtkWidget* box = gtk_message_dialog_new(
      shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
      GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(script));
  gtk_window_set_title(GTK_WINDOW(box), shell.spec.application_name.c_str());
  // An alert gets only OK. Confirm, before-unload and prompt also get Cancel.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(box), dialog_cancel_label, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), dialog_ok_label, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

  // The reference keeps the script dialog valid after this handler returns, because the answer
  // arrives later in on_response.
  auto* pending = new PendingDialog{webkit_script_dialog_ref(script), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_text(pending->entry, webkit_script_dialog_prompt_get_default_text(script));
    // Enter in the entry gives the default response, OK.
    gtk_entry_set_activates_default(pending->entry, TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                      GTK_WIDGET(pending->entry));
  }
  g_signal_connect(box, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show_all(box);
  // TRUE tells WebKit the dialog is handled, so its own overlay is not shown.
  return TRUE;
}

}  // namespace

void use_native_script_dialogs(Shell& shell) {
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
}

}  // namespace corvane::shell::platform::gtk
