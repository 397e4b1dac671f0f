#pragma once
// Replacing every occurrence of one text in another: the page's service address, both when the
// build embeds the page and when a machine's own service takes its place.
#include <string>
#include <string_view>

namespace corvane::shell {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace corvane::shell
