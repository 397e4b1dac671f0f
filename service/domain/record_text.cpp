#include "domain/record_text.h"

#include "support/utf8.h"

namespace corvane::domain {

namespace {
constexpr std::string_view kOpen = "【";
constexpr std::string_view kClose = "】";
}  // namespace

std::optional<std::pair<std::string, std::string>> split_heading(std::string_view line) {
  if (!line.starts_with(kOpen)) return std::nullopt;
  for (std::string_view bad : {"\r", "\u2028", "\u2029"})
    if (line.find(bad) != std::string_view::npos) return std::nullopt;
  if (line.size() == kOpen.size()) return std::nullopt;
  const std::size_t name_start = kOpen.size();
  const std::size_t close = line.find(kClose, name_start + utf8::char_length(line, name_start));
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(name_start, close - name_start)),
                   std::string(line.substr(close + kClose.size()))};
}

Record parse_record(std::string_view text) {
  Record record;
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (auto heading = split_heading(line)) {
      record.sections.push_back({std::move(heading->first), {std::move(heading->second)}});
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
    add_line(std::string(kOpen) + section.heading + std::string(kClose) + section.lines.front());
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
