#include "gtk_bridge.h"

#include <string>

#include "bridge_policy.h"
#include "bridge_script.h"

namespace corvane::shell::platform::gtk {
namespace {

void clipboard_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
  gtk_selection_data_set_text(selection, static_cast<const char*>(text), -1);
}

void clipboard_cleared(GtkClipboard*, gpointer text) { g_free(text); }

// gtk_clipboard_set_text without dropping the outcome: the page must learn when it fails.
bool write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  char* owned = g_strdup(text.c_str());
  const bool ok = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), clipboard_text,
                                              clipboard_cleared, owned);
  gtk_target_table_free(targets, count);
  if (!ok) {
    g_free(owned);
    return false;
  }
  // Hand the text to a clipboard manager, if there is one, so it outlives the program.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
  return true;
}

struct Bridge {
  Shell& shell;
  PlatformActions actions;
};

// The message's text whole, by its length: as a C string it would end at a U+0000.
std::optional<std::string> text_of(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

// A message with no id to answer rejects postMessage's promise instead, so every call settles.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  const auto& bridge = *static_cast<Bridge*>(data);
  const char* page = webkit_web_view_get_uri(bridge.shell.view);
  const auto text = text_of(message);
  const auto answer = text ? bridge.shell.hooks.answer(*text, page ? page : "", bridge.actions) : std::nullopt;
  if (answer) {
    // The reply is JSON, which escapes every control character: it holds no NUL.
    g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(message), answer->c_str());
    webkit_script_message_reply_return_value(reply, value);
  } else {
    webkit_script_message_reply_return_error_message(reply, bridge_error(malformed_message).c_str());
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, Shell& shell) {
  const auto source = bridge_script(BridgeTransport::webkit, shell.spec.origin, shell.spec.bridge_key);
  const std::string pattern = shell.spec.origin + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string channel(bridge_channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
  // Lives as long as the window, like the content manager that calls it.
  auto* bridge = new Bridge{shell,
                            {
                                .write_clipboard_text = write_clipboard_text,
                                .keep_above =
                                    [&shell](bool on_top) {
                                      gtk_window_set_keep_above(shell.window, on_top);
                                      return true;
                                    },
                            }};
  g_signal_connect_data(
      content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message), bridge,
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags{});
}

}  // namespace corvane::shell::platform::gtk
