/*
 * Turns one posted bridge message into reply text: parse it, stamp the sender's URL, check it
 * against the key, run a granted operation through the platform actions, then encode success or
 * the reason.
 */
#include "bridge_answer.h"

#include "bridge_message.h"

namespace corvane::shell {

std::optional<std::string> carry_out(const BridgeDecision& decision, const PlatformActions& actions) {
  // A refusal already holds its formatted text; a granted call the platform reports as failed gets
  // the operation's own failure text instead.
  if (const auto* refused = std::get_if<Refusal>(&decision)) return refused->message;
  const auto& granted = std::get<GrantedCall>(decision);
  if (granted.operation->carry_out(actions, granted.argument)) return std::nullopt;
  return bridge_error(granted.operation->failure);
}

std::optional<std::string> answer_bridge_message(std::string_view message, std::string_view page_url,
                                                 std::string_view bridge_key, const PlatformActions& actions) {
  auto request = parse_bridge_request(message);
  if (!request) return std::nullopt;
  // The URL comes from the transport and overwrites whatever the parse left, so a message cannot
  // name its own sender.
  request->call.page_url = std::string(page_url);
  return bridge_reply(request->id, carry_out(check_bridge_call(request->call, bridge_key), actions));
}

}  // namespace corvane::shell
