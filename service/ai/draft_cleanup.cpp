#include "ai/draft_cleanup.h"

#include <vector>

#include "domain/record_format.h"
#include "support/stored_text.h"

namespace corvane::ai {
namespace {

constexpr std::string_view white_space = " \t\n\r\f\v";
constexpr std::string_view fence = "```";
// A preamble is a line or two ("以下是病歷："); longer text before any section is the record.
constexpr std::size_t preamble_lines = 2;
constexpr std::size_t preamble_bytes = 600;

std::string_view trim_start(std::string_view s) {
  auto start = s.find_first_not_of(white_space);
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

std::string_view trim_end(std::string_view s) {
  auto end = s.find_last_not_of(white_space);
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

bool is_fence(std::string_view line) { return trim_start(line).starts_with(fence); }

bool may_become_fence(std::string_view partial) {
  auto t = trim_start(partial);
  return !t.empty() && (t.starts_with(fence) || fence.starts_with(t));
}

bool opens_section(std::string_view line) { return domain::split_heading(trim_start(line)).has_value(); }

// Line ends made "\n". While the output still grows, a final "\r" may be the first half of
// "\r\n", so it waits.
std::string normalise_line_ends(std::string_view raw, bool complete) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      out += raw[i];
    } else if (i + 1 < raw.size()) {
      out += '\n';
      if (raw[i + 1] == '\n') ++i;
    } else if (complete) {
      out += '\n';
    }
  }
  return out;
}

struct Line {
  std::string_view text;
  bool ended;  // followed by "\n"
};

std::string cleaned(std::string_view raw, bool complete) {
  // Line ends first, so a lone CR still ends its line before the characters no record may hold go.
  auto text = support::without_unstorable(normalise_line_ends(raw, complete));
  std::vector<Line> lines;
  std::string_view rest = text;
  for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    if (!is_fence(rest.substr(0, end))) lines.push_back({rest.substr(0, end), true});
    rest.remove_prefix(end + 1);
  }
  if (complete ? !is_fence(rest) : !may_become_fence(rest)) lines.push_back({rest, false});

  std::size_t first = 0;
  while (first < lines.size() && !opens_section(lines[first].text)) ++first;
  if (first == lines.size()) {
    first = 0;
    if (!complete) {
      std::size_t text_lines = 0, bytes = 0;
      for (const auto& line : lines) {
        if (line.ended && !trim_start(line.text).empty()) ++text_lines;
        bytes += line.text.size();
      }
      if (text_lines <= preamble_lines && bytes <= preamble_bytes) return {};
    }
  }

  std::string out;
  for (auto i = first; i < lines.size(); ++i) {
    out += lines[i].text;
    if (lines[i].ended) out += '\n';
  }
  auto shown = trim_start(out);
  return std::string(complete ? trim_end(shown) : shown);
}

}  // namespace

std::string clean_draft(std::string_view raw) { return cleaned(raw, true); }

std::string shown_so_far(std::string_view raw) { return cleaned(raw, false); }

bool has_section(std::string_view draft) {
  while (!draft.empty()) {
    auto end = draft.find('\n');
    if (opens_section(draft.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    draft.remove_prefix(end + 1);
  }
  return false;
}

DraftRelay::DraftRelay(std::function<bool(std::string_view)> on_text, std::function<bool()> on_reset)
    : on_text_(std::move(on_text)), on_reset_(std::move(on_reset)) {}

bool DraftRelay::add(std::string_view delta) {
  raw_.append(delta);
  return show(shown_so_far(raw_));
}

bool DraftRelay::finish() {
  auto record = clean_draft(raw_);
  // Trailing white space shown during the stream does not change what the page shows.
  if (trim_end(sent_) == record) return true;
  return show(record);
}

bool DraftRelay::show(const std::string& target) {
  if (target.starts_with(sent_)) {
    if (target.size() == sent_.size()) return true;
    auto more = std::string_view(target).substr(sent_.size());
    sent_ = target;
    return on_text_(more);
  }
  sent_ = target;
  if (!on_reset_()) return false;
  return target.empty() || on_text_(target);
}

}  // namespace corvane::ai
