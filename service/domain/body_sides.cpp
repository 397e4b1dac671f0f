#include "domain/body_sides.h"

#include <algorithm>

#include "domain/lexicon.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

// Code points of the body part at m[pos], or 0 when none starts there or a longer point or
// other word does.
std::size_t part_at(const Lexicon& lx, const std::u32string& m, std::size_t pos) {
  const std::size_t part = std::max(lx.paired_parts.longest_at(m, pos).length, lx.regions.longest_at(m, pos).length);
  std::size_t other = 0;
  for (const TermSet* words : {&lx.acupoints, &lx.scalp_zones, &lx.unpaired_words})
    other = std::max(other, words->longest_at(m, pos).length);
  return part >= other ? part : 0;
}

bool letter(char32_t c) { return (c >= U'a' && c <= U'z') || c == U'\'' || c == U'’' || c == U'/'; }

// The English term of the given kind that starts a word at pos and ends one; its length, else 0.
std::size_t english_word_at(const Lexicon& lx, const std::u32string& m, std::size_t pos, EnglishKind kind,
                            std::size_t* index = nullptr) {
  if (pos > 0 && letter(m[pos - 1])) return 0;
  const TermMatch t = lx.english_terms.longest_at(m, pos);
  if (t.length == 0 || lx.english_meanings[t.index].kind != kind) return 0;
  if (pos + t.length < m.size() && letter(m[pos + t.length])) return 0;
  if (index) *index = t.index;
  return t.length;
}

// L shoulder pain, rt knee: a side typed in English before a site is that site's side.
void english_sides(const Lexicon& lx, const std::u32string& text, const std::u32string& m,
                   std::vector<SideMention>& out) {
  for (std::size_t pos = 0; pos < m.size(); ++pos) {
    std::size_t index = 0;
    const std::size_t side = english_word_at(lx, m, pos, EnglishKind::side, &index);
    if (side == 0) continue;
    std::size_t site = pos + side;
    while (site < m.size() && m[site] == U' ') ++site;
    if (site == pos + side) continue;
    if (const std::size_t part = english_word_at(lx, m, site, EnglishKind::site); part > 0)
      out.push_back({support::utf8::encode(lx.english_meanings[index].chinese), text.substr(pos, site + part - pos)});
  }
}

bool is_letter(char32_t c) { return c >= U'a' && c <= U'z'; }

// An English word of the kind, whole: L or rt, never the l of a longer word; low back as one.
bool names_english(const Lexicon& lx, const std::u32string& text, EnglishKind kind) {
  const std::u32string m = matching_form(text);
  for (std::size_t pos = 0; pos < m.size(); ++pos) {
    if (!is_letter(m[pos]) || (pos > 0 && is_letter(m[pos - 1]))) continue;
    const TermMatch word = lx.english_terms.longest_at(m, pos);
    const std::size_t end = pos + word.length;
    if (word.length > 0 && (end == m.size() || !is_letter(m[end])) && lx.english_meanings[word.index].kind == kind)
      return true;
  }
  return false;
}

}  // namespace

std::vector<SideMention> sides_named(const Lexicon& lx, const std::u32string& text, bool parts_only) {
  const std::u32string m = matching_form(text);
  std::vector<SideMention> out;
  for (std::size_t pos = 0; pos < m.size();) {
    const TermMatch word = lx.side_words.longest_at(m, pos);
    if (word.length == 0) {
      ++pos;
      continue;
    }
    const SideWord& meaning = lx.side_meanings[word.index];
    const std::size_t part = part_at(lx, m, pos + word.length);
    if (part > 0 || !(parts_only || meaning.before_part))
      out.push_back({meaning.side, text.substr(pos, word.length + part)});
    pos += word.length + part;
  }
  english_sides(lx, text, m, out);
  return out;
}

bool point_sided(const Lexicon& lx, const std::u32string& point) {
  return lx.side_words.occurs_in(matching_form(point)) || names_english(lx, point, EnglishKind::side);
}

bool names_english_site(const Lexicon& lx, const std::u32string& text) {
  return names_english(lx, text, EnglishKind::site);
}

}  // namespace corvane::domain
