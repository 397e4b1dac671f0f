#pragma once
// ICD-10-CM codes as a record writes them (M54.50, S93.401A), and the side of the body that a
// code's own character gives (M17.11 right knee, M17.12 left).
#include <string>
#include <string_view>
#include <vector>

namespace corvane::domain {

struct Lexicon;

// The codes in a text, as written, in order: a letter, a digit, a digit or letter, then
// possibly a dot and up to four more.
std::vector<std::u32string> icd_codes(std::u32string_view text);

// 左 or 右 when the code's family (laterality_codes.tsv) gives that side; empty otherwise.
std::string code_side(const Lexicon& lx, std::u32string_view code);

}  // namespace corvane::domain
