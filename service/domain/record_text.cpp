/*
 * Splits a record's text at "\n" into a preamble and the sections that headings open, and joins
 * them back. render_record undoes parse_record because each section keeps the rest of its heading
 * line as lines[0].
 */
#include "domain/record_text.h"

namespace corvane::domain {

Record parse_record(std::string_view text) {
  Record record;
  for (;;) {
    // With no newline left, end is npos and substr takes the rest, so the last line is still kept,
    // even one left empty by a trailing newline.
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto opened = split_heading(line)) {
      record.sections.push_back({std::move(opened->first), {std::move(opened->second)}});
    } else if (record.sections.empty()) {
      record.preamble.emplace_back(line);
    } else {
      record.sections.back().lines.emplace_back(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return record;
}

std::string render_record(const Record& record) {
  std::string out;
  auto add_line = [&out, first = true](std::string_view line) mutable {
    if (!first) out += '\n';
    out += line;
    first = false;
  };
  for (const std::string& line : record.preamble) add_line(line);
  for (const Section& section : record.sections) {
    // front() relies on every section holding its heading line's remainder, which parse_record
    // always stores.
    add_line(heading(section.heading) + section.lines.front());
    for (std::size_t i = 1; i < section.lines.size(); ++i) add_line(section.lines[i]);
  }
  return out;
}

std::string section_body(const Section& section) {
  std::string body;
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    if (i > 0) body += '\n';
    body += section.lines[i];
  }
  return body;
}

}  // namespace corvane::domain
