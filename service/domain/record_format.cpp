/*
 * Reads sections.tsv once into the record's section table and answers questions about section
 * names and heading lines from it. load_sections checks each six-column row, and record_sections
 * caches the result in a function-local static, so the first caller pays for parsing and any
 * malformed row throws there. section_order, of_this_visit and canonical_section scan that table
 * in order. heading and split_heading build and take apart heading lines with the heading_open and
 * heading_close marks.
 */
#include "domain/record_format.h"

#include <stdexcept>

#include "domain/data_table.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

// Any other cell spelling, including a different letter case, throws instead of falling back to a
// default.
Written when_written(std::string_view cell) {
  if (cell == "always") return Written::always;
  if (cell == "treatment") return Written::treatment;
  if (cell == "default") return Written::by_default;
  if (cell == "given") return Written::given;
  if (cell == "-") return Written::never;
  throw std::logic_error("sections.tsv: unknown kind of section " + std::string(cell));
}

std::vector<SectionName> load_sections() {
  std::vector<SectionName> sections;
  for (const auto& row : rows("sections.tsv", 6)) {
    if (row[5] != "visit" && row[5] != "-")
      throw std::logic_error("sections.tsv: unknown owner of a section " + std::string(row[5]));
    SectionName section{std::string(row[0]), {}, when_written(row[2]), optional_cell(row[3]), optional_cell(row[4]),
                        row[5] == "visit"};
    // A section names a treatment exactly when it is written with one. The two booleans must
    // differ: an empty treatment cell for treatment or by_default throws, and so does a filled
    // cell for any other kind.
    const bool treated = section.written == Written::treatment || section.written == Written::by_default;
    if (treated == section.treatment.empty())
      throw std::logic_error("sections.tsv: " + section.name + " names a treatment only if written with one");
    // A "-" cell means no aliases; empty pieces from a stray comma, as in "a,,b", are skipped.
    if (row[1] != "-")
      for (std::string_view alias : split(row[1], ','))
        if (!alias.empty()) section.aliases.emplace_back(alias);
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace

const std::vector<SectionName>& record_sections() {
  static const std::vector<SectionName> sections = load_sections();
  return sections;
}

int section_order(std::string_view name) {
  const auto& sections = record_sections();
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].name == name) return static_cast<int>(i);
  return -1;
}

bool of_this_visit(std::string_view name) {
  const int order = section_order(name);
  return order >= 0 && record_sections()[static_cast<std::size_t>(order)].this_visit;
}

std::string canonical_section(std::string_view written) {
  std::string heading = support::utf8::encode(support::utf8::trim(support::utf8::decode(written)));
  for (const SectionName& section : record_sections()) {
    if (section.name == heading) return section.name;
    for (const std::string& alias : section.aliases)
      if (alias == heading) return section.name;
  }
  return heading;
}

std::string heading(std::string_view name) {
  std::string out(heading_open);
  out += name;
  out += heading_close;
  return out;
}

std::optional<std::pair<std::string, std::string>> split_heading(std::string_view line) {
  if (!line.starts_with(heading_open)) return std::nullopt;
  for (std::string_view bad : {"\r", "\u2028", "\u2029"})
    if (line.find(bad) != std::string_view::npos) return std::nullopt;
  if (line.size() == heading_open.size()) return std::nullopt;
  const std::size_t name_start = heading_open.size();
  // The search for the closing mark starts one whole UTF-8 character after the name begins, so the
  // name is never empty, even when its first character is the closing mark.
  const std::size_t close = line.find(heading_close, name_start + support::utf8::char_length(line, name_start));
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(name_start, close - name_start)),
                   std::string(line.substr(close + heading_close.size()))};
}

}  // namespace corvane::domain
