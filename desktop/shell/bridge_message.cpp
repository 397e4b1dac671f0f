/*
 * Reads the page's JSON message into a BridgeRequest and writes the JSON reply. Parsing runs with
 * exceptions off, so unparsable text gives a discarded value and no request. A message is
 * answerable only with an unsigned integer id; key, op and args are each optional, and a missing
 * or mistyped one stays empty for the policy check to refuse.
 */
#include "bridge_message.h"

#include <nlohmann/json.hpp>

namespace corvane::shell {
namespace {

using nlohmann::json;

BridgeArgument argument_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  // Numbers, null, objects and arrays become OtherValue, so they still count as arguments and fail
  // the type check.
  return OtherValue{};
}

std::optional<std::string> string_field(const json& message, const char* name) {
  const auto field = message.find(name);
  if (field == message.end() || !field->is_string()) return std::nullopt;
  return field->get<std::string>();
}

}  // namespace

std::optional<BridgeRequest> parse_bridge_request(std::string_view text) {
  const auto message = json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  // A negative, fractional or string id leaves nothing to answer, so the message is dropped.
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  BridgeRequest request{id->get<std::uint64_t>(), {}};
  request.call.key = string_field(message, "key");
  const auto args = message.find("args");
  // Without an args array the operation stays unset, so the check reports a malformed message even
  // when op is present.
  if (args == message.end() || !args->is_array()) return request;
  for (const auto& item : *args) request.call.arguments.push_back(argument_of(item));
  request.call.operation = string_field(message, "op");
  return request;
}

std::string bridge_reply(std::uint64_t id, const std::optional<std::string>& error) {
  // ok is true exactly when no error is given.
  json reply{{"id", id}, {"ok", !error}};
  if (error) reply["error"] = *error;
  // Messages come from this program's own texts and the page's valid UTF-8; replace, never throw.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvane::shell
