#pragma once
#include <string_view>

namespace corvane::shell {

// True for URLs of the page's own origin (scheme, host and the path's leading slash), the only
// place the window may show and the only sender the bridge answers.
bool is_app_url(std::string_view url);

}  // namespace corvane::shell
