#include "domain/english_shorthand.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "domain/lexicon.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

// Characters that continue a word, so a term never matches inside one (r in r/o, ha in have, R
// in R>L, which compares the sides rather than naming one).
bool continues_word(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'\'' || c == U'’' ||
         c == U'/' || c == U'>' || c == U'<';
}

bool is_gap(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

struct Word {
  std::size_t begin = 0, end = 0;
  const EnglishTerm* term = nullptr;
};

// Recognised words, each a whole word in the text.
std::vector<Word> recognised_words(const Lexicon& lx, std::u32string_view text) {
  std::vector<Word> words;
  for (std::size_t pos = 0; pos < text.size();) {
    const bool starts = pos == 0 || !continues_word(text[pos - 1]);
    const TermMatch m = starts ? lx.english_terms.longest_at(text, pos) : TermMatch{};
    const std::size_t end = pos + m.length;
    if (m.length > 0 && (end == text.size() || !continues_word(text[end]))) {
      words.push_back({pos, end, &lx.english_meanings[m.index]});
      pos = end;
    } else {
      ++pos;
    }
  }
  return words;
}

bool only_gaps_between(std::u32string_view text, const Word& a, const Word& b) {
  if (b.begin == a.end) return false;
  for (std::size_t p = a.end; p < b.begin; ++p)
    if (!is_gap(text[p])) return false;
  return true;
}

struct Phrase {
  std::size_t first = 0, last = 0;  // word indices, inclusive
  std::u32string chinese;
};

// Within a run of words separated by spaces: [side] site... [side] symptom... [side], or
// symptoms alone. The side is written first and only counts next to a site's phrase; a lone
// side stays as typed. A follow-up word is a phrase of its own.
std::vector<Phrase> phrases_in_run(const std::vector<Word>& words, std::size_t from, std::size_t to) {
  auto kind_at = [&](std::size_t i) { return i < to ? std::optional(words[i].term->kind) : std::nullopt; };
  std::vector<Phrase> out;
  for (std::size_t i = from; i < to;) {
    const std::size_t start = i;
    if (kind_at(i) == EnglishKind::follow_up) {
      out.push_back({i, i, words[i].term->chinese});
      ++i;
      continue;
    }
    std::u32string side, sites, symptoms;
    // A side between two sites' phrases goes with the one it comes before (knee rt shoulder).
    auto trailing_side = [&] {
      if (!sites.empty() && side.empty() && kind_at(i) == EnglishKind::side && kind_at(i + 1) != EnglishKind::site)
        side = words[i++].term->chinese;
    };
    if (kind_at(i) == EnglishKind::side && kind_at(i + 1) == EnglishKind::site) side = words[i++].term->chinese;
    while (kind_at(i) == EnglishKind::site) sites += words[i++].term->chinese;
    trailing_side();
    while (kind_at(i) == EnglishKind::symptom) symptoms += words[i++].term->chinese;
    trailing_side();
    if (i == start) {
      ++i;
      continue;
    }
    // The side stays in the doctor's own letters inside the brackets: a Chinese side word the notes
    // never typed would be one more side in the record than in the notes.
    out.push_back({start, i - 1, sites + symptoms});
  }
  return out;
}

// True when the words [begin, end) stand inside a phrase of English the lexicon does not wholly know
// (upper back tightness & soreness): translating some of its words would leave the phrase half
// English, half Chinese, so it stays as typed. Words with digits (x3d) or marks (c/o, T:) are not
// prose.
bool in_english_prose(const Lexicon& lx, std::u32string_view text, const std::vector<Word>& words, std::size_t begin,
                      std::size_t end) {
  auto phrase_char = [](char32_t c) {
    return support::utf8::is_ascii_letter(c) || (c >= U'0' && c <= U'9') ||
           std::u32string_view(U" &-'’/:<>").find(c) != std::u32string_view::npos;
  };
  std::size_t from = begin, to = end;
  while (from > 0 && phrase_char(text[from - 1])) --from;
  while (to < text.size() && phrase_char(text[to])) ++to;
  for (std::size_t p = from; p < to;) {
    if (text[p] == U' ') {
      ++p;
      continue;
    }
    std::size_t q = p;
    while (q < to && text[q] != U' ') ++q;
    const std::u32string_view word = text.substr(p, q - p);
    const bool letters_only = std::all_of(word.begin(), word.end(), support::utf8::is_ascii_letter);
    const bool known =
        std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.begin <= p && q <= w.end; }) ||
        std::any_of(words.begin(), words.end(), [&](const Word& w) { return p <= w.begin && w.end <= q; });
    // Units, frequencies and labels (days, tid, Dx) belong to shorthand, not to prose.
    auto whole = [&](const TermSet& set) { return set.longest_at(word, 0).length == word.size(); };
    const bool shorthand =
        whole(lx.time_unit_terms) || whole(lx.frequency_terms) || whole(lx.note_labels) || whole(lx.section_labels);
    if (letters_only && !known && !shorthand && word.size() > 1) return true;
    p = q;
  }
  return false;
}

}  // namespace

std::u32string english_shorthand_as_chinese(std::u32string_view notes) {
  const Lexicon& lx = lexicon();
  const std::u32string matching = matching_form(notes);
  const std::vector<Word> words = recognised_words(lx, matching);
  std::u32string out;
  std::size_t copied = 0;
  for (std::size_t from = 0; from < words.size();) {
    std::size_t to = from + 1;
    while (to < words.size() && only_gaps_between(matching, words[to - 1], words[to])) ++to;
    for (const Phrase& phrase : phrases_in_run(words, from, to)) {
      if (in_english_prose(lx, matching, words, words[phrase.first].begin, words[phrase.last].end)) continue;
      out.append(notes.substr(copied, words[phrase.first].begin - copied));
      const std::size_t begin = words[phrase.first].begin, end = words[phrase.last].end;
      out += phrase.chinese + U"（" + std::u32string(notes.substr(begin, end - begin)) + U"）";
      copied = end;
    }
    from = to;
  }
  out.append(notes.substr(copied));
  return out;
}

}  // namespace corvane::domain
