#pragma once
// The build step that turns the page's files into the program's asset table.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell::embedding {

// The address the page's files carry; the build replaces it with its own default.
inline constexpr std::string_view page_default_server = "https://api.corvane.app";

// True for "http(s)://host[:port]" with nothing after it, not even a slash.
bool is_http_origin(std::string_view address);

// The file as one Brotli stream at the best quality.
std::vector<unsigned char> brotli_compress(std::string_view data);

struct EmbeddedFile {
  std::string path;  // URL path key, e.g. "/app.js"
  std::string data;  // contents after the address replacement
};

// C++ source defining corvane::shell::page_assets() over the files.
std::string asset_table_source(const std::vector<EmbeddedFile>& files);

}  // namespace corvane::shell::embedding
