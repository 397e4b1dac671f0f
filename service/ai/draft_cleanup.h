#pragma once
// Turning a model's raw output into record text, and relaying it to the page while it grows
// so that the preview always matches the record that is finally kept.
#include <functional>
#include <string>
#include <string_view>

namespace corvane::ai {

// "\n" line ends; the characters no stored text may hold (support/stored_text.h) removed; code
// fence lines removed; any preamble before the first line that opens a 【section】 (by the record
// format's heading rule, after leading white space) removed; white space trimmed at both ends.
std::string clean_draft(std::string_view raw);

// What of a still-growing output can be shown now: clean_draft's view of it, except that a
// last line that may yet become a code fence is held back, and so is a leading fragment that
// may yet turn out to be a preamble (until a section opens or the fragment grows too long
// to be one). Trailing white space is kept, as more text may follow it.
std::string shown_so_far(std::string_view raw);

// True when some line of the record opens a 【section】.
bool has_section(std::string_view draft);

// Collects the model's text deltas and hands the page the cleaned text as it grows. Both
// callbacks return false once the page has gone away.
class DraftRelay {
 public:
  DraftRelay(std::function<bool(std::string_view)> on_text, std::function<bool()> on_reset);

  // Adds one delta and shows what it allows. False when the page has gone away.
  bool add(std::string_view delta);
  // Shows whatever was held back, or replaces the preview when it no longer matches the
  // cleaned record. False when the page has gone away.
  bool finish();
  std::string draft() const { return clean_draft(raw_); }

 private:
  bool show(const std::string& target);

  std::function<bool(std::string_view)> on_text_;
  std::function<bool()> on_reset_;
  std::string raw_;   // everything the model wrote
  std::string sent_;  // what the page has been given since the start or the last reset
};

}  // namespace corvane::ai
