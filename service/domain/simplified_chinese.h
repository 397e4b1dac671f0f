#pragma once
// Notes typed with a simplified-character input method, read as Taiwan traditional characters.
#include <string>
#include <string_view>

namespace corvane::domain {

// The text in Taiwan traditional characters when it holds a character that exists only in simplified
// form (气, 脉, 汤); otherwise, or when the conversion data cannot be loaded or the conversion
// fails, the text unchanged.
std::string as_taiwan_traditional(std::string_view text);

}  // namespace corvane::domain
