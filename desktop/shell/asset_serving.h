#pragma once
// Answers the web view's requests for the page's own origin from the built-in asset table.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

struct AssetResponse {
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // set for HTML documents
};

// `path` is the URL path, possibly with a query or fragment. Tries the exact path, then
// path + ".html", then path + "/index.html"; anything else gets index.html. Never fails for a
// well-formed asset table; an asset that does not expand is a broken build and throws.
AssetResponse serve_asset(std::string_view path);
// What a machine changes in the page it serves: the policy, and the service address the page
// offers, which takes the place of the build's default wherever the page names it.
struct ServedPage {
  std::string policy;
  std::string default_server;
};
// The page of a machine with no service of its own (empty) or with that origin admitted and offered.
ServedPage served_page(std::string_view service_origin);
AssetResponse serve_asset(std::string_view path, const ServedPage& page);

}  // namespace corvane::shell
