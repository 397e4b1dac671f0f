#pragma once
// The prompt texts, embedded from service/ai/prompt/ at build time.
#include <span>
#include <string_view>

namespace corvane::ai::prompt_text {

struct PromptFile {
  std::string_view name;  // file name, e.g. "system.txt"
  std::string_view text;
};

std::span<const PromptFile> prompt_files();

// The text of one prompt file: "system.txt" (the rules of the record), "draft.txt" (the user
// message for a new draft), "revise.txt" (the user message for folding answers into a draft).
std::string_view named(std::string_view file_name);

}  // namespace corvane::ai::prompt_text
