#pragma once
#include <string>
#include <string_view>

namespace corvane::shell {

// The page's content security policy, one line, sent with every HTML document.
std::string_view content_security_policy();

// `policy` with `origin` added to its connect-src directive and nothing else changed.
std::string policy_admitting(std::string_view policy, std::string_view origin);

}  // namespace corvane::shell
