#pragma once
// The record text format: lines joined by "\n"; a line starting 【name】 opens a section, and
// "（未記載）" stands where a required item is missing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::domain {

inline constexpr std::string_view kMissing = "（未記載）";

struct Section {
  std::string heading;             // the name between 【 and 】, as written
  std::vector<std::string> lines;  // lines[0] is the rest of the heading line
};

struct Record {
  std::vector<std::string> preamble;  // lines before the first heading
  std::vector<Section> sections;
};

// The heading name and the rest of the line, when the line opens a section. The name is the
// shortest run of at least one character before 】; a line holding a carriage return or a
// line or paragraph separator is never a heading (the page renders it as plain text).
std::optional<std::pair<std::string, std::string>> split_heading(std::string_view line);

Record parse_record(std::string_view text);
std::string render_record(const Record& record);

// The section's lines joined by "\n".
std::string section_body(const Section& section);

}  // namespace corvane::domain
