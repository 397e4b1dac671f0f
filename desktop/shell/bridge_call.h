#pragma once
// A message posted to the native bridge, described in plain data so the permission check
// does not depend on the web view.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::shell {

struct OtherValue {};  // null, undefined, a number, an object or an array: never a valid argument

using BridgeArgument = std::variant<OtherValue, std::string, bool>;

struct BridgeCall {
  std::string page_url;                  // the address of the main frame's page when it arrived
  std::optional<std::string> key;        // the per-start key only the injected bridge holds
  std::optional<std::string> operation;  // absent when the message is malformed
  std::vector<BridgeArgument> arguments;
};

}  // namespace corvane::shell
