#pragma once
// Folds the doctor's answers to the gap check into a draft. Each answer goes to the section its
// question names ("field：question"): it fills that section's "（未記載）" markers, or is added
// to the section, or opens the section in its place in record order. Nothing else changes.
#include <string>
#include <string_view>
#include <vector>

#include "domain/drafter.h"

namespace corvane::domain {

std::string fold_answers(std::string_view draft, const std::vector<Answer>& answers);

}  // namespace corvane::domain
