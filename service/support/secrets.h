#pragma once
// Invitation codes and tokens. Both are high-entropy secrets, so a plain SHA-256 is enough to
// store them: only the hash is ever written to the database.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::support {

// 16 characters from a 31-letter alphabet without look-alikes (no 0/O, 1/I/L): about 79 bits,
// grouped "XXXX-XXXX-XXXX-XXXX" for typing.
std::string new_invite_code();

// The canonical form of a typed code: upper case, dashes and spaces removed. nullopt when it
// cannot be a code at all (wrong length or a letter outside the alphabet).
std::optional<std::string> canonical_invite_code(std::string_view typed);

// 256 random bits as 64 hex digits.
std::string new_token();

std::string sha256_hex(std::string_view text);

}  // namespace corvane::support
