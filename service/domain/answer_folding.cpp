/*
 * Merges the doctor's gap-check answers into a draft record. fold_answers parses the draft and
 * picks each answer's section from the text before "：" in its question. It then either opens a new
 * section in record order or calls fold_into. fold_into classifies each missing marker by its
 * surrounding words (slot_of), splits the answer into pieces with scan_notes, and lets each marker
 * take the pieces that fit its slot (take_for). The untaken text (rest_of) goes into the first
 * unfilled marker, or after the section's last text. Work is done in UTF-32, so positions count
 * code points.
 */
#include "domain/answer_folding.h"

#include <algorithm>
#include <optional>

#include "domain/draft_writer.h"
#include "domain/lexicon.h"
#include "domain/notes_scanner.h"
#include "domain/record_text.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

// The marker in UTF-32, so marker offsets and lengths count code points.
const std::u32string missing_u32(missing_mark_u32);
// Time units a fill may already end with; fill_marker then drops the 天 that follows the marker.
constexpr std::u32string_view time_units = U"天日週周月年";
// Full- and half-width punctuation. No extra "，" is added after these, and they do not count as a
// word before a marker.
constexpr std::u32string_view closing_punctuation = U"，。；、：,.;:";

// What a marker stands for, read from the words around it in the drafter's own forms:
// "（未記載）天" is a number of days, "苔（未記載）" a coating, "身痛逐瘀湯 （未記載）" a dose.
enum class Slot {
  // Takes no piece; such a marker can only receive the leftover text.
  other,
  days,
  frequency,
  dose,
  item,
  tongue_body,
  tongue_coating,
  duration,
  technique,
  region,
  points
};

// One marker occurrence: its line, its code-point offset within that line, what it stands for, and
// the text chosen for it (empty while unfilled).
struct Marker {
  std::size_t line = 0;
  std::size_t pos = 0;
  Slot slot = Slot::other;
  std::optional<std::u32string> fill;
};

Slot slot_of(const std::string& field, std::u32string_view before, std::u32string_view after) {
  // Checks run in order and the first match wins, so a marker followed by 天 is days even right
  // after 苔.
  if (after.starts_with(U"天")) return Slot::days;
  if (before.ends_with(U"手法：")) return Slot::technique;
  if (before.ends_with(U"部位：")) return Slot::region;
  if (field == "針灸" && before.ends_with(U"：")) return Slot::points;
  if (before.ends_with(U"舌")) return Slot::tongue_body;
  if (before.ends_with(U"苔")) return Slot::tongue_coating;
  const std::u32string_view trimmed = support::utf8::trim(before);
  // A word before the marker means trailing space after non-punctuation text. In 處方, "身痛逐瘀湯 （未記載）"
  // is a dose, a marker after "，" or without a space is a frequency, and a marker at line start is
  // an item.
  const bool after_word = !trimmed.empty() && before.ends_with(U" ") &&
                          closing_punctuation.find(trimmed.back()) == std::u32string_view::npos;
  if (field == "處方") {
    if (trimmed.empty()) return Slot::item;
    return after_word ? Slot::dose : Slot::frequency;
  }
  // In 主訴, a marker after a word and a space is a duration, e.g. "頭痛 （未記載）".
  if (field == "主訴" && after_word) return Slot::duration;
  return Slot::other;
}

// The pieces of an answer a slot takes, written the way the record writes them.
std::optional<std::u32string> take_for(Slot slot, std::vector<Piece>& pieces, std::vector<bool>& taken) {
  // first finds the earliest untaken piece of the listed kinds without marking it. all takes every
  // untaken piece of one kind, joined with "、".
  auto first = [&](std::initializer_list<PieceKind> kinds) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (!taken[i] && std::find(kinds.begin(), kinds.end(), pieces[i].kind) != kinds.end()) return i;
    return std::nullopt;
  };
  auto all = [&](PieceKind kind) -> std::optional<std::u32string> {
    std::u32string text;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (!taken[i] && pieces[i].kind == kind) {
        taken[i] = true;
        if (!text.empty()) text += U"、";
        text += pieces[i].value;
      }
    return text.empty() ? std::nullopt : std::optional(text);
  };
  auto strip = [](std::u32string text, char32_t lead) {
    if (!text.empty() && text.front() == lead) text.erase(0, 1);
    return text;
  };
  switch (slot) {
    case Slot::days:
      if (auto i = first({PieceKind::duration})) {
        taken[*i] = true;
        // A duration the scanner resolved to a day count gives that count in digits. One with days
        // below zero keeps its written text.
        return pieces[*i].days >= 0 ? support::utf8::decode(std::to_string(pieces[*i].days)) : pieces[*i].text;
      }
      return std::nullopt;
    case Slot::frequency: {
      std::u32string text;
      // Every frequency piece goes to this one marker, joined with "，" and written in
      // frequency_display's form.
      while (auto i = first({PieceKind::frequency})) {
        taken[*i] = true;
        if (!text.empty()) text += U"，";
        text += frequency_display(pieces[*i]);
      }
      return text.empty() ? std::nullopt : std::optional(text);
    }
    case Slot::dose:
      if (auto i = first({PieceKind::dose})) {
        taken[*i] = true;
        return pieces[*i].text;
      }
      return std::nullopt;
    case Slot::item:
      if (auto i = first({PieceKind::drug})) {
        taken[*i] = true;
        std::u32string text = pieces[*i].value;
        // An item takes its drug and, if the very next piece is an untaken dose, that dose too,
        // giving "drug dose".
        if (*i + 1 < pieces.size() && pieces[*i + 1].kind == PieceKind::dose && !taken[*i + 1]) {
          taken[*i + 1] = true;
          text += U" " + pieces[*i + 1].text;
        }
        return text;
      }
      return std::nullopt;
    case Slot::tongue_body:
      if (auto i = first({PieceKind::tongue_body})) {
        taken[*i] = true;
        // Strips a leading 舌 or 苔, which the line already has before the marker; for example, 苔薄白
        // becomes 薄白.
        return strip(pieces[*i].text, U'舌');
      }
      return std::nullopt;
    case Slot::tongue_coating:
      if (auto i = first({PieceKind::tongue_coating})) {
        taken[*i] = true;
        return strip(pieces[*i].text, U'苔');
      }
      return std::nullopt;
    case Slot::duration:
      if (auto i = first({PieceKind::duration})) {
        taken[*i] = true;
        return pieces[*i].value;
      }
      return std::nullopt;
    case Slot::technique:
      return all(PieceKind::technique);
    case Slot::points:
      return all(PieceKind::point);
    case Slot::region: {
      // Without a technique before it a region reads as plain text (右膝): take that too.
      const Lexicon& lx = lexicon();
      // Relabels untaken text pieces that start with a known region. This changes pieces, so any
      // later region marker finds nothing left.
      for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!taken[i] && pieces[i].kind == PieceKind::text &&
            lx.regions.longest_at(matching_form(pieces[i].text), 0).length > 0)
          pieces[i].kind = PieceKind::region;
      return all(PieceKind::region);
    }
    case Slot::other:
      return std::nullopt;
  }
  return std::nullopt;
}

// The answer's untaken pieces as the doctor wrote them, runs joined with "，".
std::u32string rest_of(std::u32string_view answer, const std::vector<Piece>& pieces, const std::vector<bool>& taken) {
  // Consecutive untaken pieces are copied as one span of the answer, keeping the doctor's wording
  // between them. For example, with piece 2 taken, pieces 0–1 and 3 give answer[0..end of 1] + "，"
  // + piece 3.
  std::u32string rest;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (taken[i]) continue;
    std::size_t j = i;
    while (j + 1 < pieces.size() && !taken[j + 1]) ++j;
    if (!rest.empty()) rest += U"，";
    rest += answer.substr(pieces[i].begin, pieces[j].end - pieces[i].begin);
    i = j;
  }
  return rest;
}

// Puts text where a marker stood, without repeating the words already around it:
// 苔 + 苔薄白 → 苔薄白, 7天 + 天 → 7天.
std::u32string fill_marker(const std::u32string& line, std::size_t pos, std::u32string text) {
  std::u32string before = line.substr(0, pos);
  std::u32string after = line.substr(pos + missing_u32.size());
  // Drops the longest start of the fill that already ends the text before the marker. After "苔",
  // the fill "苔薄白" becomes "薄白", so the line reads 苔薄白.
  for (std::size_t k = std::min(before.size(), text.size()); k > 0; --k)
    if (before.ends_with(std::u32string_view(text).substr(0, k))) {
      text.erase(0, k);
      break;
    }
  // Likewise drops the longest start of the following text that the fill already ends with. The
  // fill "7天" before "天" yields "7天", not "7天天".
  for (std::size_t k = std::min(after.size(), text.size()); k > 0; --k)
    if (text.ends_with(std::u32string_view(after).substr(0, k))) {
      after.erase(0, k);
      break;
    }
  // A fill ending in another time unit replaces the 天 after the marker: "2週" before "天" gives
  // "2週".
  if (after.starts_with(U"天") && !text.empty() && time_units.find(text.back()) != std::u32string_view::npos)
    after.erase(0, 1);
  return before + text + after;
}

void append_to(Section& section, std::u32string_view text) {
  // Finds the last non-blank line. If every line is blank, the text replaces the first line, which
  // must exist.
  std::size_t last = section.lines.size();
  while (last > 0 && support::utf8::trim(support::utf8::decode(section.lines[last - 1])).empty()) --last;
  if (last == 0) {
    section.lines.front() = support::utf8::encode(text);
    return;
  }
  std::u32string line = support::utf8::decode(section.lines[last - 1]);
  while (!line.empty() && support::utf8::is_space(line.back())) line.pop_back();
  // The line is non-blank, so it still has a last character after trailing spaces are removed. "，"
  // is added unless that character is closing punctuation.
  if (closing_punctuation.find(line.back()) == std::u32string_view::npos) line += U"，";
  line += text;
  section.lines[last - 1] = support::utf8::encode(line);
}

void fold_into(Section& section, const std::string& field, std::u32string_view answer) {
  std::vector<std::u32string> lines;
  std::vector<Marker> markers;
  for (const std::string& l : section.lines) lines.push_back(support::utf8::decode(l));
  // Every occurrence on each line is found, searching again from one past each hit.
  for (std::size_t li = 0; li < lines.size(); ++li)
    for (std::size_t at = lines[li].find(missing_u32); at != std::u32string::npos;
         at = lines[li].find(missing_u32, at + 1)) {
      const std::u32string_view line = lines[li];
      markers.push_back(
          {li, at, slot_of(field, line.substr(0, at), line.substr(at + missing_u32.size())), std::nullopt});
    }
  if (markers.empty()) {
    append_to(section, answer);
    return;
  }
  // Each marker takes the part of the answer that fits it; whatever is left goes to the first
  // marker still open, or after the section when every marker is filled.
  std::vector<Piece> pieces = scan_notes(answer);
  std::vector<bool> taken(pieces.size());
  // Markers take pieces in document order, so an earlier marker of a slot gets the first fitting
  // piece.
  for (Marker& m : markers) m.fill = take_for(m.slot, pieces, taken);
  const std::u32string rest = rest_of(answer, pieces, taken);
  // An empty rest counts as placed, so no marker gets an empty fill and nothing is appended.
  bool rest_placed = rest.empty();
  for (Marker& m : markers)
    if (!m.fill && !rest_placed) {
      m.fill = rest;
      rest_placed = true;
    }
  // Later markers first, so earlier positions on the same line stay valid.
  for (auto m = markers.rbegin(); m != markers.rend(); ++m)
    if (m->fill) lines[m->line] = fill_marker(lines[m->line], m->pos, *m->fill);
  // Only the text of existing lines changes; the line count stays the same, so the indices still
  // match section.lines.
  for (std::size_t li = 0; li < lines.size(); ++li) section.lines[li] = support::utf8::encode(lines[li]);
  // Every marker had its own fill, so the leftover goes after the section's last text.
  if (!rest_placed) append_to(section, rest);
}

std::string field_of(std::string_view question) {
  // The full-width colon is searched for as UTF-8 bytes. A question without one, or with nothing
  // before it, goes to 其他.
  const std::size_t colon = question.find("：");
  if (colon == std::string_view::npos) return "其他";
  const std::string field =
      support::utf8::encode(support::utf8::trim(support::utf8::decode(question.substr(0, colon))));
  return field.empty() ? "其他" : canonical_section(field);
}

void insert_section(Record& record, const std::string& field, std::u32string_view answer) {
  // A field with no known order (a negative value) goes at the end. Otherwise it goes before the
  // first section whose canonical heading orders after it.
  const int order = section_order(field);
  auto at = record.sections.end();
  if (order >= 0)
    at = std::find_if(record.sections.begin(), record.sections.end(),
                      [&](const Section& s) { return section_order(canonical_section(s.heading)) > order; });
  // The new section uses the canonical field as its heading and the answer as its single line.
  record.sections.insert(at, Section{field, {support::utf8::encode(answer)}});
}

}  // namespace

std::string fold_answers(std::string_view draft, const std::vector<Answer>& answers) {
  std::string text(draft);
  // Carriage returns are dropped before parsing, so CRLF drafts parse like LF ones.
  std::erase(text, '\r');
  Record record = parse_record(text);
  for (const Answer& a : answers) {
    // An answer is one item of its section: a line break in it must not open new lines.
    std::u32string answer(support::utf8::trim(support::utf8::decode(a.answer)));
    std::replace_if(
        answer.begin(), answer.end(), [](char32_t c) { return c == U'\n' || c == U'\r'; }, U' ');
    // An answer that is blank after trimming is skipped and changes nothing.
    if (answer.empty()) continue;
    const std::string field = field_of(a.question);
    // Sections match by canonical heading, so a draft's variant heading still receives the answer.
    // Only the first matching section is used.
    const auto section = std::find_if(record.sections.begin(), record.sections.end(),
                                      [&](const Section& s) { return canonical_section(s.heading) == field; });
    if (section == record.sections.end()) insert_section(record, field, answer);
    else fold_into(*section, field, answer);
  }
  std::string out = render_record(record);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace corvane::domain
