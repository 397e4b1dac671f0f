#pragma once
// Test helper: a record's sections by heading, in order, for asserting on one section at a time.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/record_text.h"

namespace corvane::domain::testing {

inline std::vector<std::string> headings(std::string_view record) {
  std::vector<std::string> out;
  for (const Section& s : parse_record(record).sections) out.push_back(s.heading);
  return out;
}

inline std::map<std::string, std::string> sections(std::string_view record) {
  std::map<std::string, std::string> out;
  for (const Section& s : parse_record(record).sections) out[s.heading] = section_body(s);
  return out;
}

}  // namespace corvane::domain::testing
