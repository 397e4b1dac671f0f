#include "gtk_bridge.h"

#include <string>
#include <variant>

#include "bridge_script.h"

namespace corvane::shell::platform::gtk {
namespace {

constexpr const char* handler_name = "corvane";

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_string(value)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(value);
  return std::string(text);
}

// A string argument is taken whole, by its length: as a C string it would end at a U+0000.
BridgeArgument argument_of(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
  }
  if (jsc_value_is_boolean(value)) return jsc_value_to_boolean(value) != FALSE;
  return OtherValue{};
}

// The message as plain data; `operation` stays empty unless it is {key, op: string, args: array}.
BridgeCall describe(JSCValue* message) {
  BridgeCall call;
  if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return call;
  call.key = string_property(message, "key");
  g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
  if (!jsc_value_is_array(args)) return call;
  g_autoptr(JSCValue) length = jsc_value_object_get_property(args, "length");
  const auto count = jsc_value_to_int32(length);
  for (gint32 i = 0; i < count; ++i) {
    g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(args, static_cast<guint>(i));
    call.arguments.push_back(argument_of(item));
  }
  call.operation = string_property(message, "op");
  return call;
}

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

void resolve(WebKitScriptMessageReply* reply, JSCValue* message) {
  g_autoptr(JSCValue) nothing = jsc_value_new_undefined(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, nothing);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto call = describe(message);
  const char* page = webkit_web_view_get_uri(shell.view);
  call.page_url = page ? page : "";
  const auto decision = shell.hooks.decide(call);
  if (const auto* write = std::get_if<WriteClipboardText>(&decision)) {
    if (write_clipboard_text(write->text)) {
      resolve(reply, message);
    } else {
      webkit_script_message_reply_return_error_message(reply, "corvane bridge: the clipboard could not be written");
    }
  } else if (const auto* pin = std::get_if<SetAlwaysOnTop>(&decision)) {
    gtk_window_set_keep_above(shell.window, pin->on_top);
    resolve(reply, message);
  } else {
    webkit_script_message_reply_return_error_message(reply, std::get<Refusal>(decision).message.c_str());
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, Shell& shell) {
  const auto source = bridge_script(shell.spec.bridge_key);
  const std::string pattern = shell.spec.origin + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), &shell);
}

}  // namespace corvane::shell::platform::gtk
