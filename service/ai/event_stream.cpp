/*
 * Turns the raw bytes of a chat-completions answer into ChatChunk values. DataLineReader keeps the
 * unfinished line between reads and passes each "data:" payload to a callback. parse_chat_chunk
 * reads one payload and parse_chat_body reads a whole body, both through read_chat_json, where an
 * error object takes precedence over choices and unparsable text gives Kind::other.
 */
#include "ai/event_stream.h"

#include <nlohmann/json.hpp>

namespace corvane::ai {
namespace {

using nlohmann::json;

// Returns empty when the value is not an object, the key is absent, or its value is not a string,
// so callers only need to test for emptiness.
std::string text_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// The error may be a bare string or an object; for an object it falls back from code to type to
// the literal "error".
std::string error_code(const json& error) {
  if (error.is_string()) return error.get<std::string>();
  auto code = text_at(error, "code");
  if (!code.empty()) return code;
  code = text_at(error, "type");
  return code.empty() ? "error" : code;
}

// Reads choices[0].<part>.content and finish_reason, or the error object.
ChatChunk read_chat_json(std::string_view text, const char* part) {
  ChatChunk chunk;
  // Parses without exceptions: malformed text becomes a discarded value, which fails is_object and
  // leaves Kind::other.
  auto value = json::parse(text, nullptr, false);
  if (!value.is_object()) return chunk;
  if (auto error = value.find("error"); error != value.end() && !error->is_null()) {
    chunk.kind = ChatChunk::Kind::error;
    chunk.error_code = error_code(*error);
    return chunk;
  }
  auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array() || choices->empty()) return chunk;
  const auto& choice = choices->front();
  chunk.finish_reason = text_at(choice, "finish_reason");
  if (auto body = choice.find(part); body != choice.end()) chunk.text = text_at(*body, "content");
  // A chunk with a finish_reason but no content stays Kind::other and still carries the reason.
  if (!chunk.text.empty()) chunk.kind = ChatChunk::Kind::text;
  return chunk;
}

}  // namespace

bool DataLineReader::feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_data) {
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      line_.append(bytes);
      return true;
    }
    line_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    // The view is taken only after the whole line sits in line_, and line_ is cleared only after
    // on_data returns, so the view stays valid during the callback.
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    bool keep_going = true;
    // Every other line (event:, id:, comments, blank separators) is dropped; only one optional
    // space after the colon is removed.
    if (line.starts_with("data:")) {
      line.remove_prefix(5);
      if (line.starts_with(' ')) line.remove_prefix(1);
      keep_going = on_data(line);
    }
    line_.clear();
    if (!keep_going) return false;
  }
  return true;
}

ChatChunk parse_chat_chunk(std::string_view data) {
  if (data == "[DONE]") return {ChatChunk::Kind::done, {}, {}, {}};
  return read_chat_json(data, "delta");
}

ChatChunk parse_chat_body(std::string_view body) { return read_chat_json(body, "message"); }

}  // namespace corvane::ai
