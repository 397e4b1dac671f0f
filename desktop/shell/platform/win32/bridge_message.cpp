#include "bridge_message.h"

#include <charconv>

namespace corvane::shell::platform::win32 {
namespace {

// Splits off the text before the next "\n"; nullopt when there is none.
std::optional<std::string_view> next_field(std::string_view& rest) {
  const auto end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto field = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return field;
}

BridgeArgument argument_of(std::string_view kind, std::string_view value) {
  if (kind == "s") return std::string(value);
  if (kind == "b" && (value == "true" || value == "false")) return value == "true";
  return OtherValue{};
}

void append_json_string(std::string& out, std::string_view text) {
  constexpr char digits[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  std::string_view rest = text;
  const auto id_field = next_field(rest);
  if (!id_field || id_field->empty() || id_field->size() > 15) return std::nullopt;
  BridgeMessage message;
  const auto* end = id_field->data() + id_field->size();
  const auto [stop, error] = std::from_chars(id_field->data(), end, message.id);
  if (error != std::errc{} || stop != end) return std::nullopt;

  const auto key = next_field(rest);
  if (!key) return message;
  message.call.key = std::string(*key);
  const auto operation = next_field(rest);
  const auto kind = operation ? next_field(rest) : std::nullopt;
  if (!kind) return message;
  message.call.operation = std::string(*operation);
  message.call.arguments.push_back(argument_of(*kind, rest));
  return message;
}

std::string bridge_reply(unsigned long long id, const std::optional<std::string>& error) {
  std::string out = "{\"corvaneReply\":" + std::to_string(id);
  if (error) {
    out.append(",\"error\":");
    append_json_string(out, *error);
  }
  out.push_back('}');
  return out;
}

}  // namespace corvane::shell::platform::win32
