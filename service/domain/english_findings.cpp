/*
 * Reads English tongue and pulse shorthand from a starting offset and returns it as ordered
 * code-point spans. word_at cuts one ASCII letter word, keeping inner hyphens and a trailing
 * colon. Reader then walks the words that gaps join, and take sorts each one by the lexicon's
 * English sets, merging a run of one kind into a Group. close emits a group, preceded by its T: or
 * P: label, only when the group is sure, holds two words, or has another finding after it. The
 * first word that fails ends the run.
 */
#include "domain/english_findings.h"

#include <optional>

#include "support/utf8.h"

namespace corvane::domain {

namespace {

using support::utf8::is_ascii_letter;
bool is_gap(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }
bool is_colon(char32_t c) { return c == U':' || c == U'：'; }

// True only when one term of the set covers the whole word, so a term that is merely a prefix of
// the word does not count.
bool holds(const TermSet& set, std::u32string_view word) { return set.longest_at(word, 0).length == word.size(); }

struct Word {
  std::size_t begin = 0, end = 0;  // end includes a colon right after it
  std::u32string_view text;        // the letters
};

std::optional<Word> word_at(std::u32string_view text, std::size_t pos) {
  // A word starts only at a letter with no letter before it, so a position inside a word yields
  // nothing.
  if (pos >= text.size() || !is_ascii_letter(text[pos]) || (pos > 0 && is_ascii_letter(text[pos - 1])))
    return std::nullopt;
  std::size_t end = pos;
  // A hyphen joins only when a letter follows it: pale-red is one word, while a trailing hyphen is
  // left out.
  while (end < text.size() &&
         (is_ascii_letter(text[end]) || (text[end] == U'-' && end + 1 < text.size() && is_ascii_letter(text[end + 1]))))
    ++end;
  if (end < text.size() && text[end] >= U'0' && text[end] <= U'9') return std::nullopt;
  Word w{pos, end, text.substr(pos, end - pos)};
  if (end < text.size() && is_colon(text[end])) ++w.end;
  return w;
}

struct Group {
  PieceKind kind = PieceKind::text;
  std::size_t begin = 0, end = 0;
  int words = 0;
  bool sure = false;                    // opened by a lead word, closed by coat, or holding a word that names a finding
  std::optional<EnglishFinding> label;  // T: or P: before it
};

class Reader {
 public:
  Reader(const Lexicon& lx, std::u32string_view text) : lx_(lx), text_(text) {}

  std::vector<EnglishFinding> read(std::size_t pos) {
    std::optional<Word> w = word_at(text_, pos);
    while (w) {
      const std::optional<Word> next = following(*w);
      if (!take(*w, next)) break;
      w = next;
    }
    close();
    return out_;
  }

 private:
  std::optional<Word> following(const Word& w) const {
    const bool colon = w.end > w.begin + w.text.size();
    std::size_t p = w.end;
    while (p < text_.size() && is_gap(text_[p])) ++p;
    // Without a gap or a colon between two words, the next word is not read, so punctuation such
    // as a comma ends the run.
    if (p == w.end && !colon) return std::nullopt;
    return word_at(text_, p);
  }

  bool is_body(std::u32string_view t) const { return holds(lx_.english_body, t); }
  bool is_coating(std::u32string_view t) const { return holds(lx_.english_coating, t); }
  bool is_beat(std::u32string_view t) const { return holds(lx_.english_beat, t); }

  // Which finding a word belongs to, or Text when it is none.
  PieceKind kind_of(const Word& w, const std::optional<Word>& next) const {
    const std::u32string_view t = w.text;
    // After P: or a pulse lead, a beat word stays pulse even when the body set also holds it.
    if (mode_ == PieceKind::pulse && is_beat(t)) return PieceKind::pulse;
    if (is_body(t)) return PieceKind::tongue_body;
    // A word in both the coating and beat sets goes to the coating when a coating or coat word
    // follows it or a coating group is open; otherwise it is pulse.
    if (is_coating(t) && is_beat(t)) {
      const bool coating_next = next && (is_coating(next->text) || holds(lx_.english_coat_words, next->text));
      return coating_next || group_.kind == PieceKind::tongue_coating ? PieceKind::tongue_coating : PieceKind::pulse;
    }
    if (is_coating(t)) return PieceKind::tongue_coating;
    if (is_beat(t)) return PieceKind::pulse;
    return PieceKind::text;
  }

  // Reads one word into the findings; false when the run of findings ends before it.
  bool take(const Word& w, const std::optional<Word>& next) {
    const std::u32string_view t = w.text;
    const bool colon = w.end > w.begin + t.size();
    const bool tongue_label = colon && t == U"t", pulse_label = colon && t == U"p";
    if (tongue_label || pulse_label || holds(lx_.english_tongue_leads, t) || holds(lx_.english_pulse_leads, t)) {
      // A label or lead first closes the open group; if that group is no finding, the run ends
      // before the label.
      if (!close()) return false;
      mode_ = pulse_label || holds(lx_.english_pulse_leads, t) ? PieceKind::pulse : PieceKind::tongue_body;
      if (tongue_label || pulse_label) label_ = EnglishFinding{PieceKind::label, w.begin, w.end};
      else lead_ = w.begin;
      return true;
    }
    if (colon) return false;
    if (holds(lx_.english_coat_words, t) && group_.kind == PieceKind::tongue_coating) {
      group_.end = w.end;
      group_.sure = true;
      return true;
    }
    const PieceKind kind = kind_of(w, next);
    if (kind == PieceKind::text) return false;
    if (kind != group_.kind) {
      if (!close()) return false;
      // The group begins at a pending lead word, so the lead falls inside its span, and a lead or
      // label makes the group sure.
      group_ = {kind, lead_.value_or(w.begin), w.end, 0, lead_.has_value() || label_.has_value(), label_};
      lead_.reset();
      label_.reset();
      // A tongue group ends pulse mode, so a later beat word no longer wins over the body set.
      if (kind != PieceKind::pulse) mode_ = PieceKind::tongue_body;
    }
    group_.end = w.end;
    ++group_.words;
    group_.sure = group_.sure || holds(lx_.english_sure, t);
    return true;
  }

  // Ends the open group; false when it is no finding, which ends the run before it.
  bool close() {
    if (group_.kind == PieceKind::text) return true;
    const Group g = group_;
    group_ = {};
    // A lone word that is not sure is no finding: red followed only by text fails here and stops
    // the run.
    if (!g.sure && g.words < 2 && !finding_follows(g.end)) return false;
    if (g.label) out_.push_back(*g.label);
    out_.push_back({g.kind, g.begin, g.end});
    return true;
  }

  // A lone word counts when another finding follows it (red, yellow greasy coat).
  bool finding_follows(std::size_t end) const {
    constexpr std::u32string_view separators = U" \t\u3000,，、;；/";
    std::size_t p = end;
    while (p < text_.size() && separators.find(text_[p]) != std::u32string_view::npos) ++p;
    // At least one separator must follow, and the check reads on with a fresh Reader, which leaves
    // this group's state untouched.
    return p > end && !english_findings_at(lx_, text_, p).empty();
  }

  const Lexicon& lx_;
  std::u32string_view text_;
  PieceKind mode_ = PieceKind::text;
  Group group_;
  std::optional<std::size_t> lead_;
  std::optional<EnglishFinding> label_;
  std::vector<EnglishFinding> out_;
};

}  // namespace

std::vector<EnglishFinding> english_findings_at(const Lexicon& lx, std::u32string_view text, std::size_t pos) {
  return Reader(lx, text).read(pos);
}

}  // namespace corvane::domain
