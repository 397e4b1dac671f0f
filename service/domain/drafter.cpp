/*
 * Implements the drafter's entry points: a check on the length of the notes, the demo drafter, and
 * a splitter that cuts UTF-8 text into chunks counted in code points.
 */
#include "domain/drafter.h"

#include "domain/answer_folding.h"
#include "domain/draft_writer.h"
#include "domain/simplified_chinese.h"
#include "support/utf8.h"

namespace corvane::domain {

bool notes_too_short(std::string_view notes) { return support::utf8::trim(support::utf8::decode(notes)).size() < 4; }

std::string demo_draft(std::string_view notes, const std::vector<Answer>& answers,
                       const std::optional<std::string>& current_draft,
                       const std::optional<std::string>& previous_record) {
  // The record is written in traditional characters whichever input method typed the notes.
  const std::string traditional = as_taiwan_traditional(notes);
  if (answers.empty()) return write_draft(traditional, previous_record);
  // A draft holding only white space counts as none, so the answers fold into a draft freshly
  // written from the notes.
  const bool has_draft = current_draft && !support::utf8::trim(support::utf8::decode(*current_draft)).empty();
  return fold_answers(has_draft ? *current_draft : write_draft(traditional, previous_record), answers);
}

std::vector<std::string> split_chunks(std::string_view text, std::size_t chars) {
  std::vector<std::string> chunks;
  // Zero becomes the byte length, which is never fewer than the code points, so the whole text
  // comes back as one chunk.
  if (chars == 0) chars = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = pos;
    // Steps one character's byte length at a time: with chars 2, the text 中ab gives 中a, then b.
    for (std::size_t n = 0; n < chars && end < text.size(); ++n) end += support::utf8::char_length(text, end);
    chunks.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return chunks;
}

}  // namespace corvane::domain
