#pragma once
// Reading the model's streamed answer: the "data:" payloads of an event stream, and what one
// chat-completions chunk says.
#include <functional>
#include <string>
#include <string_view>

namespace corvane::ai {

// Splits an event stream into its data payloads, whatever the size of the reads. Each data
// line is handed on alone: chat-completions chunks are one JSON value on one line, and
// waiting for the blank line that ends the event would only add delay.
class DataLineReader {
 public:
  // Calls on_data for every complete data line in bytes (plus what earlier reads left open).
  // Returns false as soon as on_data does.
  bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_data);

 private:
  std::string line_;  // the unfinished last line of earlier reads
};

struct ChatChunk {
  enum class Kind { text, done, error, other };
  Kind kind = Kind::other;
  std::string text;           // choices[0].delta.content, or a whole message's content
  std::string finish_reason;  // set on the last chunk of the answer
  std::string error_code;     // the code or type of an error object
};

// One data payload: "[DONE]", a chunk with a text delta, an error object, or something to skip
// (role-only chunks, usage chunks, text that is not JSON).
ChatChunk parse_chat_chunk(std::string_view data);

// A whole non-streamed answer body, from servers that ignore "stream": a message's content or
// an error object.
ChatChunk parse_chat_body(std::string_view body);

}  // namespace corvane::ai
