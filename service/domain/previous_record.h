#pragma once
// The patient's previous signed record as a follow-up reuses it: the drafter carries its sections
// forward when the notes say so, and the gap check's answers offer them as they stand.
#include <map>
#include <optional>
#include <string>

namespace corvane::domain {

// The sections holding content of their own, by canonical name, trimmed: a section holding only
// the missing marker or only words that point further back (同前, 舌脈同前) has nothing to reuse.
std::map<std::string, std::u32string> previous_sections(const std::optional<std::string>& record);

// The text of each section an answer may take over as it stands: not this visit's own account
// (主訴, 現病史), since last time's complaint is not today's.
std::map<std::string, std::string> reusable_answers(const std::optional<std::string>& record);

}  // namespace corvane::domain
