#include "domain/drafter.h"

namespace corvane::domain {

bool notes_too_short(std::string_view notes) { return notes.size() < 4; }
std::string demo_draft(std::string_view notes, const std::vector<Answer>&, const std::optional<std::string>&) {
  return "【主訴】" + std::string(notes);
}
std::vector<Gap> check_gaps(std::string_view) { return {}; }
std::vector<std::string> split_chunks(std::string_view text, std::size_t) { return {std::string(text)}; }

}  // namespace corvane::domain
