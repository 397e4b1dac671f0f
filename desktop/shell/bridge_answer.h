#pragma once
// Everything the shell does with one message from the page, the same on every backend: read it,
// check it, carry out what is granted through the backend's platform actions, write the reply.
#include <optional>
#include <string>
#include <string_view>

#include "bridge_operations.h"
#include "bridge_policy.h"

namespace corvane::shell {

// The reason the page is given when `decision` is refused or the platform could not do it.
std::optional<std::string> carry_out(const BridgeDecision& decision, const PlatformActions& actions);

// The reply's text; nullopt when the message has no id to answer. `page_url` is the address of
// the page that sent it.
std::optional<std::string> answer_bridge_message(std::string_view message, std::string_view page_url,
                                                 std::string_view bridge_key, const PlatformActions& actions);

}  // namespace corvane::shell
