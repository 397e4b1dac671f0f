#pragma once
// Patterns (證型) and principles (治則) read by how they are built, so a name the lexicon does
// not list is still recognised: a principle is a run of verb–object pairs (疏風散寒), a pattern
// a run of organs, pathogens and states (肝胃不和, 寒凝血瘀).
#include <cstddef>
#include <string_view>

namespace corvane::domain {

struct Lexicon;

// Code points of the principle that starts at text[pos] and ends by `end`, or 0.
std::size_t built_principle_length(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end);

// True when the text is one verb–object pair and nothing else (補腎, 止帶): a principle only
// beside another principle, since alone it is as often a complaint or advice.
bool is_method_pair(const Lexicon& lx, std::u32string_view text);

// Code points of the pattern that starts at text[pos] and ends by `end`, or 0.
std::size_t built_pattern_length(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end);

}  // namespace corvane::domain
