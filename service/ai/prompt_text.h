#pragma once
// The prompt texts, embedded from service/ai/prompt/ at build time.
#include <string_view>

namespace corvane::ai::prompt_text {

extern const std::string_view system;  // the rules of the record
extern const std::string_view draft;   // the user message for a new draft
extern const std::string_view revise;  // the user message for folding answers into a draft

}  // namespace corvane::ai::prompt_text
