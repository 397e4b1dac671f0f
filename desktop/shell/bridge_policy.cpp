#include "bridge_policy.h"

#include <random>

#include "app_url.h"

namespace corvane::shell {
namespace {

Refusal refuse(std::string message) { return Refusal{"corvane bridge: " + std::move(message)}; }

template <typename T>
const T* single_argument(const BridgeCall& call) {
  return call.arguments.size() == 1 ? std::get_if<T>(&call.arguments.front()) : nullptr;
}

}  // namespace

BridgeDecision check_bridge_call(const BridgeCall& call, std::string_view bridge_key) {
  if (!is_app_url(call.page_url)) return refuse("calls are only accepted from the application page");
  if (!call.key || *call.key != bridge_key) return refuse("calls are only accepted through the page bridge");
  if (!call.operation) return refuse("malformed message");
  const auto& op = *call.operation;
  if (op == op_write_clipboard_text) {
    const auto* text = single_argument<std::string>(call);
    if (!text) return refuse(std::string(op) + " takes one string");
    // Clipboard text ends at its first NUL wherever it is pasted: the record would arrive cut
    // short with no sign of it, so the copy fails instead.
    if (text->find('\0') != std::string::npos) return refuse(std::string(op) + " cannot carry U+0000");
    return WriteClipboardText{*text};
  }
  if (op == op_set_always_on_top) {
    if (const auto* flag = single_argument<bool>(call)) return SetAlwaysOnTop{*flag};
    return refuse(std::string(op) + " takes one boolean");
  }
  return refuse("operation not permitted: " + op);
}

std::string new_bridge_key() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string key(32, '0');
  for (auto& c : key) c = "0123456789abcdef"[digit(source)];
  return key;
}

}  // namespace corvane::shell
