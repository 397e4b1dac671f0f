#pragma once
// A record's text as lines joined by "\n", read into the sections its headings open
// (domain/record_format.h).
#include <string>
#include <string_view>
#include <vector>

#include "domain/record_format.h"

namespace corvane::domain {

struct Section {
  std::string heading;             // the name between 【 and 】, as written
  std::vector<std::string> lines;  // lines[0] is the rest of the heading line
};

struct Record {
  std::vector<std::string> preamble;  // lines before the first heading
  std::vector<Section> sections;
};

Record parse_record(std::string_view text);
std::string render_record(const Record& record);

// The section's lines joined by "\n".
std::string section_body(const Section& section);

}  // namespace corvane::domain
