#include "asset_serving.h"

#include <array>
#include <stdexcept>

#include "brotli_decode.h"
#include "content_security_policy.h"
#include "page_assets.h"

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

const PageAsset& resolve(std::string_view path) {
  const std::string exact(path);
  for (const auto& candidate : {exact, exact + ".html", exact + "/index.html"}) {
    if (const auto* asset = find_asset(candidate)) return *asset;
  }
  if (const auto* asset = find_asset(fallback_path)) return *asset;
  throw std::logic_error("the asset table has no /index.html");
}

std::string_view content_type_of(std::string_view path) {
  for (const auto& [extension, type] : content_types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

AssetResponse serve_asset(std::string_view path) { return serve_asset(path, content_security_policy()); }

AssetResponse serve_asset(std::string_view path, std::string_view policy) {
  path = path.substr(0, path.find_first_of("?#"));
  const auto& asset = resolve(path);
  auto body = brotli_decode(asset.brotli, asset.size);
  if (!body) throw std::logic_error("the built-in asset " + std::string(asset.path) + " does not expand");
  AssetResponse response{std::string(content_type_of(asset.path)), std::move(*body), std::nullopt};
  if (asset.path.ends_with(".html")) response.content_security_policy = std::string(policy);
  return response;
}

}  // namespace corvane::shell
