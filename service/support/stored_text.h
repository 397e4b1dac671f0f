#pragma once
// The one rule for text the service keeps, whatever its source: which characters a record may
// never hold. Typed text holding one is refused; generated text has them removed.
#include <string>
#include <string_view>

namespace corvane::support {

// C0 controls but tab and line feed, DEL, C1 controls, the line and paragraph separators, and
// the bidirectional embeddings, overrides and isolates: each can cut, hide or reorder what a
// record shows once it is pasted elsewhere.
bool is_unstorable(char32_t c);

// Whether the text holds such a character.
bool has_unstorable(std::string_view text);

// The text without them.
std::string without_unstorable(std::string_view text);

// Text taken from a request for the logs: well-formed UTF-8 without NUL, each malformed byte
// and each NUL becoming U+FFFD, so every engine stores what was hashed.
std::string loggable(std::string_view text);

}  // namespace corvane::support
