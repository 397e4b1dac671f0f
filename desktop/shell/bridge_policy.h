#pragma once
// The bridge grants the page exactly the operations of bridge_operations.h, each with its one
// argument. Any script in the web view can post to the bridge, so every message is checked here
// before anything runs.
#include <string>
#include <string_view>
#include <variant>

#include "bridge_call.h"
#include "bridge_operations.h"

namespace corvane::shell {

struct GrantedCall {
  const BridgeOperation* operation;
  BridgeArgument argument;  // of the operation's type
};

struct Refusal {
  std::string message;  // what the page's promise rejects with
};

using BridgeDecision = std::variant<GrantedCall, Refusal>;

// `bridge_key` is the key given to the injected bridge script at this start.
BridgeDecision check_bridge_call(const BridgeCall& call, std::string_view bridge_key);

// The text a call fails with, as the page sees it.
std::string bridge_error(std::string_view why);
inline constexpr std::string_view malformed_message = "malformed message";

// A fresh random key for the injected bridge, 32 hex digits.
std::string new_bridge_key();

}  // namespace corvane::shell
