#pragma once
// The rule and lexicon files of service/domain/data, compiled into the library at build time.
#include <span>
#include <string_view>

namespace corvane::domain {

struct DataFile {
  std::string_view name;  // file name, e.g. "patterns.txt"
  std::string_view text;
};

std::span<const DataFile> embedded_data_files();

}  // namespace corvane::domain
