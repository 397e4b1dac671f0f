#pragma once
// Reading the compiled-in data files of data/: lines without comments ('#') or blanks, and
// tab-separated rows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::domain {

// Throws std::logic_error when no data file has the name.
std::string_view data_file(std::string_view name);

std::vector<std::string_view> content_lines(std::string_view name);

std::vector<std::string_view> split(std::string_view line, char separator);

// Tab-separated rows with at least `columns` columns; throws std::logic_error on a shorter one.
std::vector<std::vector<std::string_view>> rows(std::string_view name, std::size_t columns);

// A cell's text, or empty for "-".
std::string optional_cell(std::string_view cell);

}  // namespace corvane::domain
