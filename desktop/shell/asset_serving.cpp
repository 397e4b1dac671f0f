/*
 * Answers a URL path with a built-in page file. It strips the query and fragment, then resolves
 * the path through the asset table, falling back to /index.html. It expands the asset's Brotli
 * stream, puts the machine's service address in place of the build's default, and labels the body
 * by file extension. HTML responses also carry the policy that served_page built, which is either
 * the stock policy or one that admits the machine's own service origin. The one-argument
 * serve_asset serves the stock page.
 */
#include "asset_serving.h"

#include <array>
#include <stdexcept>

#include "app_config.h"
#include "brotli_decode.h"
#include "content_security_policy.h"
#include "page_assets.h"
#include "text_replace.h"

namespace corvane::shell {
namespace {

constexpr std::string_view fallback_path = "/index.html";

struct TypeByExtension {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array<TypeByExtension, 3> content_types{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
}};

const PageAsset* find_asset(std::string_view path) {
  for (const auto& asset : page_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

// Example: "/settings" tries "/settings", "/settings.html" and "/settings/index.html" in turn; an
// unknown "/x" falls back to "/index.html", and only a table lacking that file throws.
const PageAsset& resolve(std::string_view path) {
  const std::string exact(path);
  for (const auto& candidate : {exact, exact + ".html", exact + "/index.html"}) {
    if (const auto* asset = find_asset(candidate)) return *asset;
  }
  if (const auto* asset = find_asset(fallback_path)) return *asset;
  throw std::logic_error("the asset table has no /index.html");
}

// Matched by suffix, so "/app.min.js" is JavaScript; anything not ending in .html, .css or .js is
// served as octet-stream.
std::string_view content_type_of(std::string_view path) {
  for (const auto& [extension, type] : content_types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

ServedPage served_page(std::string_view service_origin) {
  // An empty origin keeps the stock policy and offers the build's default server, so serve_asset
  // then skips the text replacement.
  if (service_origin.empty()) return {std::string(content_security_policy()), std::string(config::default_server)};
  return {policy_admitting(content_security_policy(), service_origin), std::string(service_origin)};
}

AssetResponse serve_asset(std::string_view path) { return serve_asset(path, served_page({})); }

AssetResponse serve_asset(std::string_view path, const ServedPage& page) {
  // find_first_of gives npos when neither ? nor # appears, and substr then keeps the whole path;
  // "/a.css?v=2" becomes "/a.css".
  path = path.substr(0, path.find_first_of("?#"));
  const auto& asset = resolve(path);
  auto body = brotli_decode(asset.brotli, asset.size);
  // brotli_decode also fails when the stream expands to any length other than asset.size.
  if (!body) throw std::logic_error("the built-in asset " + std::string(asset.path) + " does not expand");
  // The page names its service address as the build's default; a machine's own takes its place.
  if (page.default_server != config::default_server) {
    *body = replace_all(*body, config::default_server, page.default_server);
  }
  AssetResponse response{std::string(content_type_of(asset.path)), std::move(*body), std::nullopt};
  // Tests the resolved asset's path, not the request, so a request that fell back to index.html
  // still gets the policy.
  if (asset.path.ends_with(".html")) response.content_security_policy = page.policy;
  return response;
}

}  // namespace corvane::shell
