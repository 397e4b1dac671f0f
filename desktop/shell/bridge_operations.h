#pragma once
// Every operation the page may ask of the program: its name in messages, where the page finds it
// under window.corvaneNative, its one argument, and how it is carried out through the few things
// each backend can do. A new operation is a row here; one that needs something new of the
// platform adds an action here and its implementation in each backend.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge_call.h"

namespace corvane::shell {

// What a backend does for the bridge; each returns false when the platform could not.
struct PlatformActions {
  std::function<bool(const std::string& text)> write_clipboard_text;
  std::function<bool(bool on_top)> keep_above;
};

// Named as JavaScript's typeof names them: the injected script checks with these names.
enum class ArgumentType { string, boolean };

constexpr std::string_view type_name(ArgumentType type) { return type == ArgumentType::string ? "string" : "boolean"; }

struct BridgeOperation {
  std::string_view name;       // in messages, e.g. "clipboard.writeText"
  std::string_view page_path;  // under window.corvaneNative; a step ending in "()" is a call
  ArgumentType argument;
  std::string_view failure;  // what the page is told when the platform could not
  // Called only with an argument of type `argument`.
  bool (*carry_out)(const PlatformActions& actions, const BridgeArgument& argument);
};

inline constexpr std::array bridge_operations{
    BridgeOperation{"clipboard.writeText", "clipboard.writeText", ArgumentType::string,
                    "the clipboard could not be written",
                    [](const PlatformActions& actions, const BridgeArgument& text) {
                      return actions.write_clipboard_text(std::get<std::string>(text));
                    }},
    BridgeOperation{"window.setAlwaysOnTop", "window.current().setAlwaysOnTop", ArgumentType::boolean,
                    "the window could not be kept on top",
                    [](const PlatformActions& actions, const BridgeArgument& on_top) {
                      return actions.keep_above(std::get<bool>(on_top));
                    }},
};

}  // namespace corvane::shell
