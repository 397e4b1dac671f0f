#pragma once
// The page's files, built into the program as Brotli streams (generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

namespace corvane::shell {

struct PageAsset {
  std::string_view path;                  // absolute URL path, e.g. "/index.html"
  std::span<const unsigned char> brotli;  // the file as one Brotli stream
  std::size_t size;                       // length of the expanded file
};

std::span<const PageAsset> page_assets();

}  // namespace corvane::shell
