/*
 * Turns a previous record's text into reusable section bodies. previous_sections parses it, trims
 * each body and drops bodies that only point further back; reusable_answers then leaves out this
 * visit's own sections and encodes the rest as UTF-8.
 */
#include "domain/previous_record.h"

#include "domain/drafter.h"
#include "domain/record_text.h"
#include "support/utf8.h"

namespace corvane::domain {

std::map<std::string, std::u32string> previous_sections(const std::optional<std::string>& record) {
  std::map<std::string, std::u32string> out;
  if (!record) return out;
  for (const Section& section : parse_record(*record).sections) {
    std::u32string body(support::utf8::trim(support::utf8::decode(section_body(section))));
    // Aliases collapse to one canonical key, so when two headings resolve to the same section, the
    // later body overwrites the earlier.
    if (!points_back_only(body)) out[canonical_section(section.heading)] = std::move(body);
  }
  return out;
}

std::map<std::string, std::string> reusable_answers(const std::optional<std::string>& record) {
  std::map<std::string, std::string> out;
  for (const auto& [name, body] : previous_sections(record))
    if (!of_this_visit(name)) out[name] = support::utf8::encode(body);
  return out;
}

}  // namespace corvane::domain
