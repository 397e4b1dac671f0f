#pragma once
// The chat messages that ask the model for a record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/drafter.h"

namespace corvane::ai {

struct Prompt {
  std::string system;
  std::string user;
};

// A new draft from the notes, or, with answers and a current draft, that draft revised with
// each answer folded into its section. `previous_record` is the patient's latest signed record,
// given to the model so that a follow-up's notes may carry its sections forward (續前方, 舌脈同前).
Prompt build_prompt(std::string_view notes, const std::vector<domain::Answer>& answers,
                    const std::optional<std::string>& current_draft, const std::optional<std::string>& previous_record);

// Replaces each {{name}} in the template with its value in one pass, so text inside a value
// is never read as a placeholder.
std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace corvane::ai
