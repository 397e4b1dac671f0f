/*
 * Finds a compiled-in data file by name and breaks it into content lines and tab-separated cells:
 * rows reads the lines of content_lines, which reads the text of data_file, and cuts each line
 * with split.
 */
#include "domain/data_table.h"

#include <algorithm>
#include <stdexcept>

#include "domain/embedded_data.h"

namespace corvane::domain {

std::string_view data_file(std::string_view name) {
  for (const DataFile& file : embedded_data_files())
    if (file.name == name) return file.text;
  throw std::logic_error("missing data file " + std::string(name));
}

std::vector<std::string_view> content_lines(std::string_view name) {
  std::vector<std::string_view> lines;
  std::string_view text = data_file(name);
  while (!text.empty()) {
    // On a last line with no newline, find returns npos and min clamps it to the text's end, so
    // "a\nb" yields "a" then "b".
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Clamping keeps remove_prefix in range when no newline followed the line.
    text.remove_prefix(std::min(end + 1, text.size()));
    // The carriage return of a CRLF line goes before the blank and '#' checks, so "\r" alone
    // counts as blank.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// Empty cells are kept: "a\t\tb" gives three parts, and an empty line gives one empty part.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = line.find(separator);
    parts.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return parts;
    line.remove_prefix(at + 1);
  }
}

std::vector<std::vector<std::string_view>> rows(std::string_view name, std::size_t columns) {
  std::vector<std::vector<std::string_view>> out;
  for (std::string_view line : content_lines(name)) {
    auto cells = split(line, '\t');
    // Extra columns are kept; only too few throw.
    if (cells.size() < columns)
      throw std::logic_error("data file " + std::string(name) + ": too few columns in \"" + std::string(line) + "\"");
    out.push_back(std::move(cells));
  }
  return out;
}

std::string optional_cell(std::string_view cell) { return cell == "-" ? std::string() : std::string(cell); }

}  // namespace corvane::domain
