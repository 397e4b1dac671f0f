#pragma once
// Record drafting and the insurance-review gap check. Pure functions over text: no I/O,
// no clock, so every rule is testable from a table of notes and drafts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::domain {

struct Answer {
  std::string question;  // "field：question", as the page builds it
  std::string answer;
};

struct Gap {
  std::string field;     // the record section concerned, e.g. "主訴"
  std::string question;  // one short sentence to ask the doctor
  std::string reason;    // what the reviewer checks, and why
};

// True when the notes hold fewer than 4 characters (code points) after trimming white space.
bool notes_too_short(std::string_view notes);

// The deterministic demo drafter. Without answers it writes a record from shorthand notes;
// with answers and a current draft it folds each answer into its section of that draft.
// It never invents a finding: a required item the notes lack is written "（未記載）".
// `previous_record` is the patient's latest signed record, which a follow-up's notes may refer to
// (續前方, 舌脈同前).
std::string demo_draft(std::string_view notes, const std::vector<Answer>& answers,
                       const std::optional<std::string>& current_draft,
                       const std::optional<std::string>& previous_record);

// The gap check over a stored draft, in section order.
std::vector<Gap> check_gaps(std::string_view draft);

// True when a section's text holds nothing a reviewer reads as content: only the missing marker,
// punctuation and words that point at an earlier record (同前, 舌脈同前).
bool points_back_only(std::u32string_view text);

// Cuts text into pieces of at most `chars` code points, never splitting a character; the
// pieces joined give the text back. A malformed byte counts as one character; `chars` 0 gives
// the whole text as one piece.
std::vector<std::string> split_chunks(std::string_view text, std::size_t chars);

}  // namespace corvane::domain
