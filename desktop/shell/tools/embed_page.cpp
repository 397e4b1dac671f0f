// Build tool: writes the asset table source from the page's files.
//   corvane-embed-page --server <address> --output <file.cpp> /index.html=<file> ...
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "page_embedding.h"
#include "text_replace.h"

namespace {

namespace embedding = corvane::shell::embedding;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

int run(const std::vector<std::string>& args) {
  std::string server;
  std::string output;
  std::vector<embedding::EmbeddedFile> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--server" && i + 1 < args.size()) {
      server = args[++i];
    } else if (args[i] == "--output" && i + 1 < args.size()) {
      output = args[++i];
    } else if (const auto eq = args[i].find('='); args[i].starts_with('/') && eq != std::string::npos) {
      files.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
    } else {
      throw std::runtime_error("unexpected argument: " + args[i]);
    }
  }
  if (!embedding::is_http_origin(server)) {
    throw std::runtime_error("CORVANE_DEFAULT_SERVER must be an http or https origin without a trailing slash, got \"" +
                             server + "\"");
  }
  if (output.empty() || files.empty()) throw std::runtime_error("usage: --server URL --output FILE /path=FILE...");
  for (auto& file : files) {
    file.data = corvane::shell::replace_all(read_file(file.data), embedding::page_default_server, server);
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << embedding::asset_table_source(files);
  if (!out.flush()) throw std::runtime_error("cannot write " + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "corvane-embed-page: " << e.what() << "\n";
    return 1;
  }
}
