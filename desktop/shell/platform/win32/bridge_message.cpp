/*
 * Parses the injected script's newline-separated message into an id and a BridgeCall, and writes
 * the JSON reply for that id. At most four separators are honoured, so a text value may itself
 * contain newlines. bridge_reply escapes the error text itself.
 */
#include "bridge_message.h"

#include <charconv>
#include <vector>

namespace corvane::shell::platform::win32 {
namespace {

// The first four fields end at a "\n"; the value is all the rest.
std::vector<std::string_view> split_fields(std::string_view text) {
  // For example, "7\nk\nop\ns\na\nb" gives "7", "k", "op", "s" and "a\nb". "7\nk" gives "7" and
  // "k". There is always at least one field, so fields[0] exists.
  std::vector<std::string_view> fields;
  while (fields.size() < 4) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  fields.push_back(text);
  return fields;
}

// An unknown kind, or "b" with any text other than true or false, becomes OtherValue.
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
  const auto fields = split_fields(text);
  const auto id = fields[0];
  // Fifteen decimal digits always fit in an unsigned long long, so from_chars cannot overflow
  // here.
  if (id.empty() || id.size() > 15) return std::nullopt;
  BridgeMessage message;
  const auto [stop, error] = std::from_chars(id.data(), id.data() + id.size(), message.id);
  // The whole field must be digits. "12a" stops early and is rejected, and so is a sign, because
  // the target is unsigned.
  if (error != std::errc{} || stop != id.data() + id.size()) return std::nullopt;
  if (fields.size() > 1) message.call.key = std::string(fields[1]);
  // The operation and its argument are filled in only when all five fields are present. With
  // fewer, the call keeps only the key.
  if (fields.size() == 5) {
    message.call.operation = std::string(fields[2]);
    message.call.arguments.push_back(argument_of(fields[3], fields[4]));
  }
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
