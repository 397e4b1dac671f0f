/*
 * Decides whether a page call may run and builds the texts it is refused with. The checks go in a
 * fixed order: sender URL, key, presence of an operation, its name in bridge_operations, exactly
 * one argument of the declared type, then no NUL in a text argument. The first check that fails
 * gives the refusal. It also makes the random key each start hands to the injected script and then
 * requires on every call.
 */
#include "bridge_policy.h"

#include <random>

#include "app_url.h"

namespace corvane::shell {
namespace {

const BridgeOperation* find_operation(std::string_view name) {
  for (const auto& operation : bridge_operations) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

Refusal refusal(std::string_view why) { return Refusal{bridge_error(why)}; }

bool has_type(const BridgeArgument& argument, ArgumentType type) {
  return type == ArgumentType::string ? std::holds_alternative<std::string>(argument)
                                      : std::holds_alternative<bool>(argument);
}

}  // namespace

std::string bridge_error(std::string_view why) { return "corvane bridge: " + std::string(why); }

BridgeDecision check_bridge_call(const BridgeCall& call, std::string_view bridge_key) {
  if (!is_app_url(call.page_url)) return refusal("calls are only accepted from the application page");
  // Checked before the operation name, so a caller without the key gets only this refusal and
  // never the operation-specific ones.
  if (!call.key || *call.key != bridge_key) return refusal("calls are only accepted through the page bridge");
  if (!call.operation) return refusal(malformed_message);
  const auto& name = *call.operation;
  const auto* operation = find_operation(name);
  if (!operation) return refusal("operation not permitted: " + name);
  // Example: window.setAlwaysOnTop with ["true"] fails here with "window.setAlwaysOnTop takes one
  // boolean", since a string is not a bool.
  if (call.arguments.size() != 1 || !has_type(call.arguments.front(), operation->argument)) {
    return refusal(name + " takes one " + std::string(type_name(operation->argument)));
  }
  // Native text ends at its first NUL wherever it goes: a record would arrive cut short with no
  // sign of it, so the call fails instead.
  if (const auto* text = std::get_if<std::string>(&call.arguments.front());
      text && text->find('\0') != std::string::npos) {
    return refusal(name + " cannot carry U+0000");
  }
  return GrantedCall{operation, call.arguments.front()};
}

std::string new_bridge_key() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string key(32, '0');
  // Each of the 32 characters is one hex digit drawn from random_device, 4 bits each, 128 bits in
  // all.
  for (auto& c : key) c = "0123456789abcdef"[digit(source)];
  return key;
}

}  // namespace corvane::shell
