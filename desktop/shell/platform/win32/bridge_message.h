#pragma once
// The bridge's wire format between the injected script and the shell. The script posts one
// string, "<id>\n<key>\n<operation>\n<kind>\n<value>", where kind is "s" (the value is the text)
// or "b" (the value is "true" or "false"); the shell answers each id with a JSON reply.
#include <optional>
#include <string>
#include <string_view>

#include "bridge_call.h"

namespace corvane::shell::platform::win32 {

struct BridgeMessage {
  unsigned long long id = 0;
  BridgeCall call;  // page_url is left for the caller, who knows the sender
};

// nullopt when there is no id to answer; a message with an id but missing fields has no operation.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// {"corvaneReply":<id>} on success, {"corvaneReply":<id>,"error":"..."} on failure.
std::string bridge_reply(unsigned long long id, const std::optional<std::string>& error);

}  // namespace corvane::shell::platform::win32
