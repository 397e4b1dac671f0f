#pragma once
#include <string_view>

namespace corvane::shell {

// The page's content security policy, one line, sent with every HTML document.
std::string_view content_security_policy();

}  // namespace corvane::shell
