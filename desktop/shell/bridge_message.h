#pragma once
// The bridge's one message format, the same over every backend's transport. The injected script
// posts a JSON text {"id": <n>, "key": "...", "op": "...", "args": [...]}; the shell answers each
// id with {"id": <n>, "ok": true} or {"id": <n>, "ok": false, "error": "..."}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_call.h"

namespace corvane::shell {

struct BridgeRequest {
  std::uint64_t id = 0;
  BridgeCall call;  // page_url is left for the caller, who knows the sender
};

// nullopt when there is no id to answer; a message with an id but no string "op" and array
// "args" has no operation.
std::optional<BridgeRequest> parse_bridge_request(std::string_view text);

std::string bridge_reply(std::uint64_t id, const std::optional<std::string>& error);

}  // namespace corvane::shell
