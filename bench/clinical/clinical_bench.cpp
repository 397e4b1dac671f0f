// Scores the demo drafter and the gap check on sets of clinical notes: placement, characters
// lost, invented items, fragments, false markers, gap recall and precision, complete records left
// alone, and the time per note. Usage: clinical_bench <notes set dir>... [-v]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "domain/drafter.h"
#include "domain/record_text.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Text = std::u32string;
namespace domain = corvane::domain;

namespace {

// Reads UTF-8 by the lead byte's length (1 to 4 bytes) and folds in six bits from each following
// byte. Example: E4 B8 80 gives len 3, cp = 0xE4 & 0x0F = 0x4, then 0x4 << 6 | 0x38 = 0x138, then
// 0x138 << 6 | 0x00 = 0x4E00. A byte that opens no known sequence becomes one code point of its
// own value, and a sequence cut short by the end of input keeps the bits it already has.
Text decode(std::string_view s) {
  Text out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 1;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Full-width forms read as ASCII, and ASCII letters compare without case.
char32_t fold(char32_t c) {
  // Width is folded before case, so full-width capitals also lose their case: 0xFF21 drops by
  // 0xFEE0 to 0x41 'A', then becomes 'a'. The ideographic space becomes a plain space.
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c == 0x3000) c = U' ';
  if (c >= U'A' && c <= U'Z') c += 32;
  return c;
}

bool separator(char32_t c) {
  // Whitespace, ASCII punctuation and their full-width and CJK counterparts. The set is static, so
  // it is built once for all calls.
  static const Text seps = U" \t\r\n,.;:!?/|()[]<>~-_+'\"，、；。：！？／（）「」【】《》·…—～＞＜";
  return seps.find(c) != Text::npos;
}

// The text as compared: folded, separators gone.
Text norm(std::string_view s) {
  // The separator test runs on the folded character, so a full-width comma folds to ',' and is
  // dropped too. Example: "BP: 120/80" becomes "bp12080".
  Text out;
  for (char32_t c : decode(s))
    if (char32_t f = fold(c); !separator(f)) out.push_back(f);
  return out;
}

std::string without(std::string text, std::string_view piece) {
  // Each search starts again from the front, so a removal that joins two halves into a new
  // occurrence removes that as well ("aabb" without "ab" gives "ab", then ""). The empty-piece
  // test keeps an empty piece from looping forever; the text then comes back unchanged.
  for (std::size_t at; !piece.empty() && (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

std::size_t occurrences(const Text& hay, const Text& needle) {
  // Counts non-overlapping matches, resuming after each one: "aa" occurs once in "aaa". An empty
  // needle counts 0.
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); !needle.empty() && at != Text::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Runs of ASCII digits (after folding), with their counts. Reads the text before separators are
// dropped, so numbers that stood apart (9.1，2年) are not read as one.
std::map<Text, int> numbers(const Text& t) {
  // Only ASCII digits count, so callers fold full-width digits first. "9.1" yields "9" and "1",
  // once each.
  std::map<Text, int> out;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] < U'0' || t[i] > U'9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] >= U'0' && t[j] <= U'9') ++j;
    ++out[t.substr(i, j - i)];
    i = j;
  }
  return out;
}

std::map<std::string, std::string> sections(std::string_view draft) {
  // Sections that share a heading are joined under that one key, each body followed by a newline.
  std::map<std::string, std::string> out;
  for (const domain::Section& s : domain::parse_record(draft).sections)
    out[s.heading] += domain::section_body(s) + "\n";
  return out;
}

std::string utf8(const Text& t) {
  // Encodes code points back to UTF-8: one byte below 0x80, two below 0x800, three below 0x10000,
  // four above.
  std::string out;
  for (char32_t c : t) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000) out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else
      out +=
          {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

json read_json(const fs::path& p) {
  // json::parse throws on a malformed or unreadable file; nothing here catches it, so the whole
  // run stops.
  std::ifstream in(p);
  return json::parse(in);
}

// Microseconds of the fastest of a few runs, so one scheduler hiccup does not count.
template <class F>
double time_us(F&& f) {
  // Starting at 1e18 lets the first run always set the best. f runs five times, so anything it
  // assigns holds the last run's result.
  double best = 1e18;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double median(std::vector<double> v) {
  // Takes its own copy, so sorting leaves the caller's order alone. Empty gives 0; an even count
  // averages the middle two, so {1,3,5,7} gives 4.
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Words that only label what follows them; alone in a draft they label nothing.
bool bare_label(const Text& item) {
  static const std::set<Text> labels = {U"c/o", U"co", U"hx", U"h/o", U"f/u", U"fu", U"rx",  U"dx", U"tx", U"sx",
                                        U"px",  U"t",  U"p",  U"s",   U"o",   U"a",  U"rom", U"bp", U"hr", U"bt"};
  // Folds case and width, then trims trailing colons and spaces, so "Hx:" and "HX " both match
  // "hx".
  Text folded;
  for (char32_t c : item) folded.push_back(fold(c));
  while (!folded.empty() && (folded.back() == U':' || folded.back() == U' ')) folded.pop_back();
  return labels.count(folded) > 0;
}

bool numeral(char32_t c) {
  // ASCII digits and the CJK numeral characters listed, including those for ten, hundred and half.
  return (c >= U'0' && c <= U'9') || Text(U"零一二三四五六七八九十百兩半").find(c) != Text::npos;
}

// The notes cut into their typed words: between white space and separators.
std::set<Text> typed_words(std::string_view notes) {
  // A set, so repeated words collapse. The last word is added after the loop because no separator
  // follows it.
  std::set<Text> words;
  Text word;
  for (char32_t c : decode(notes)) {
    const char32_t f = fold(c);
    if (separator(f) || f == U'　') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word.push_back(f);
    }
  }
  if (!word.empty()) words.insert(word);
  return words;
}

// A piece of the draft (what lies between its list separators) that is not a whole word or
// expression of the notes: nothing but punctuation, a lone character the doctor never typed
// alone, a label without what it labels, or a number whose every occurrence in the notes
// goes on (一錢 of 一錢半, 1 of 1.5).
std::vector<std::string> fragments(std::string_view draft, std::string_view notes, const std::string& marker) {
  std::vector<std::string> out;
  const std::set<Text> words = typed_words(notes);
  const Text typed = norm(notes);
  for (const domain::Section& s : domain::parse_record(draft).sections) {
    // Starts with one empty item, so text before the first list separator has a place. Each
    // separator opens a new item, so two separators in a row leave an empty item that is skipped
    // below.
    std::vector<Text> items(1);
    for (char32_t c : decode(domain::section_body(s))) {
      if (Text(U"，、；;,。\n").find(c) != Text::npos) items.emplace_back();
      else items.back().push_back(c);
    }
    const Text missing = decode(marker);
    for (const Text& raw : items) {
      // A slot the record itself writes around a missing item (穴位：（未記載）) is no piece of the notes.
      if (raw.find(missing) != Text::npos || raw.find_first_not_of(U" \t　") == Text::npos) continue;
      // norm takes UTF-8, so the item is encoded again before it is normalized.
      const Text n = norm(utf8(raw));
      bool cut = false;
      // Cut when nothing is left once separators are dropped (pure punctuation), when the item is
      // a bare label, or when its last non-space character is an ASCII or full-width colon.
      if (n.empty() || bare_label(n) ||
          (raw.find_last_not_of(U" 　") != Text::npos &&
           Text(U":：").find(raw[raw.find_last_not_of(U" 　")]) != Text::npos))
        cut = true;
      else if (n.size() == 1) cut = !words.count(n);
      else if (numeral(n.back()) || numeral(n.front())) {
        // Checks every place the piece occurs in the normalized notes. Because norm already
        // dropped '.', notes "1.5g" read as "15g", so piece "1" is followed by '5' and goes on.
        // With no whole occurrence, it is cut.
        bool whole = false, seen = false;
        for (std::size_t at = typed.find(n); at != Text::npos; at = typed.find(n, at + 1)) {
          seen = true;
          const bool goes_on = (at + n.size() < typed.size() && numeral(n.back()) &&
                                (numeral(typed[at + n.size()]) || typed[at + n.size()] == U'.')) ||
                               (at > 0 && numeral(n.front()) && (numeral(typed[at - 1]) || typed[at - 1] == U'.'));
          whole = whole || !goes_on;
        }
        // Only a piece found in the notes can be cut here. A number never typed is left to the
        // invented-number count in score.
        cut = seen && !whole;
      }
      if (cut) out.push_back(s.heading + ": " + utf8(raw));
    }
  }
  return out;
}

struct Totals {
  // Counts for one notes set; add sums sets into the whole column.
  int notes = 0, items = 0, placed = 0, lost = 0, invented = 0, fragments = 0, false_markers = 0;
  int must_ask = 0, asked_right = 0, asked = 0, asked_wrong = 0;
  int records = 0, quiet = 0, corpus_errors = 0;
  std::vector<double> draft_us, check_us;

  void add(const Totals& o) {
    // Each pair holds a field's address and the other total's value. A new int field is summed
    // only if it is listed here.
    for (auto [a, b] : {std::pair{&notes, o.notes},
                        {&items, o.items},
                        {&placed, o.placed},
                        {&lost, o.lost},
                        {&invented, o.invented},
                        {&fragments, o.fragments},
                        {&false_markers, o.false_markers},
                        {&must_ask, o.must_ask},
                        {&asked_right, o.asked_right},
                        {&asked, o.asked},
                        {&asked_wrong, o.asked_wrong},
                        {&records, o.records},
                        {&quiet, o.quiet},
                        {&corpus_errors, o.corpus_errors}})
      *a += b;
    // Raw timings are appended rather than their medians, so the whole column's median is taken
    // over every note.
    draft_us.insert(draft_us.end(), o.draft_us.begin(), o.draft_us.end());
    check_us.insert(check_us.end(), o.check_us.begin(), o.check_us.end());
  }
};

Totals score(const fs::path& dir, bool verbose) {
  const std::string marker(domain::missing_mark);
  std::vector<Text> terms;
  {
    // One term per line; blank lines and lines starting with '#' are skipped. Terms are kept
    // normalized to match the normalized draft. A missing terms.txt yields no terms, since a
    // stream that failed to open reads no lines.
    std::ifstream in(dir / "terms.txt");
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') terms.push_back(norm(line));
  }

  std::vector<fs::path> files;
  // directory_iterator throws if the notes directory is missing. The files are sorted so notes are
  // scored, and printed, in a fixed order.
  for (const auto& e : fs::directory_iterator(dir / "notes"))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  Totals t;
  for (const fs::path& file : files)
    for (const json& note : read_json(file)) {
      ++t.notes;
      // at() throws on a missing field, while value() falls back to a default. The drafter sees
      // notes, but losses, inventions and fragments are measured against source, which is notes_tw
      // when given.
      const std::string id = note.at("id");
      const std::string notes = note.at("notes");
      const std::string source = note.value("notes_tw", notes);
      const std::optional<std::string> previous =
          note.contains("previous") ? std::optional<std::string>(note.at("previous")) : std::nullopt;
      auto miss = [&](const std::string& what) {
        if (verbose) std::cout << id << ": " << what << "\n";
      };

      std::string draft;
      // Each timing runs the call five times; draft keeps the last run's output, and check_gaps
      // reads it.
      t.draft_us.push_back(time_us([&] { draft = domain::demo_draft(notes, {}, std::nullopt, previous); }));
      std::vector<domain::Gap> gaps;
      t.check_us.push_back(time_us([&] { gaps = domain::check_gaps(draft); }));
      if (verbose) std::cout << "---- " << id << "\n" << notes << "\n" << draft << "\n";

      const auto body = sections(draft);
      // ask is required. may_ask fields earn neither credit nor blame. A must_not_ask field that
      // also appears in ask is a fault in the set itself: it is counted as a corpus error and
      // makes main exit with 1.
      const std::set<std::string> ask = note.at("ask");
      const std::set<std::string> may_ask = note.value("may_ask", std::set<std::string>{});
      for (const std::string& s : note.value("must_not_ask", std::vector<std::string>{}))
        if (ask.count(s)) {
          std::cerr << id << ": " << s << " is both asked and not asked\n";
          ++t.corpus_errors;
        }

      for (const auto& [section, items] : note.at("expect").items()) {
        const auto it = body.find(section);
        // A section missing from the draft reads as empty, so every item expected there counts as
        // not placed.
        const Text have = it == body.end() ? Text() : norm(it->second);
        for (const std::string item : items) {
          ++t.items;
          // Placed when the normalized item is a substring of the normalized section, so spacing,
          // case and punctuation do not matter.
          if (have.find(norm(item)) != Text::npos) ++t.placed;
          else miss("not in " + section + ": " + item);
        }
        // Only sections listed in expect are checked for a marker that stands where nothing was to
        // be asked.
        if (!ask.count(section) && it != body.end() && it->second.find(marker) != std::string::npos) {
          ++t.false_markers;
          miss("false marker in " + section);
        }
      }

      // Every character the doctor typed, labels aside, is found in the draft as often.
      std::string typed = source;
      for (const std::string& label : note.value("labels", std::vector<std::string>{})) typed = without(typed, label);
      // The marker is stripped first, so its own characters cannot make up for characters that
      // were lost.
      const Text drafted = norm(without(draft, marker));
      std::map<char32_t, int> need, have;
      // Compares counts per character, and a surplus of one character never offsets a shortage of
      // another. Example: need two of a character, the draft has one, so one is lost.
      for (char32_t c : norm(typed)) ++need[c];
      for (char32_t c : drafted) ++have[c];
      for (const auto& [c, n] : need)
        if (int gone = n - have[c]; gone > 0) {
          t.lost += gone;
          miss("lost " + std::to_string(gone) + " × " + utf8(Text(1, c)));
        }

      // A word or number in the draft more often than in the notes (and the carried-forward
      // record) was made up by the drafter; so is a fact written into a section it does not
      // belong to (the patient's own drug as a prescription item).
      const Text given = norm(source + "\n" + previous.value_or(""));
      for (const Text& term : terms)
        if (std::size_t d = occurrences(drafted, term), g = occurrences(given, term); d > g) {
          t.invented += int(d - g);
          miss("invented " + utf8(term));
        }
      // Folds without dropping separators, so numbers written apart stay apart for numbers().
      auto folded = [](std::string_view text) {
        Text out;
        for (char32_t c : decode(text)) out.push_back(fold(c));
        return out;
      };
      auto given_numbers = numbers(folded(source + "\n" + previous.value_or("")));
      for (const auto& [num, n] : numbers(folded(without(draft, marker))))
        if (n > given_numbers[num]) {
          t.invented += n - given_numbers[num];
          miss("invented number " + utf8(num));
        }
      // not_in is optional. Each listed item found in its section counts once, however often it
      // appears there.
      const json not_in = note.value("not_in", json::object());
      for (const auto& [section, items] : not_in.items()) {
        const auto it = body.find(section);
        const Text have = it == body.end() ? Text() : norm(it->second);
        for (const std::string item : items)
          if (have.find(norm(item)) != Text::npos) {
            ++t.invented;
            miss("invented in " + section + ": " + item);
          }
      }

      for (const std::string& f : fragments(draft, source, marker)) {
        ++t.fragments;
        miss("fragment " + f);
      }

      std::set<std::string> asked;
      // A set, so a field asked twice counts once.
      for (const domain::Gap& g : gaps) asked.insert(g.field);
      t.must_ask += int(ask.size());
      for (const std::string& s : ask)
        if (asked.count(s)) ++t.asked_right;
        else miss("did not ask " + s);
      // Fields in may_ask are skipped altogether, so they enter neither the precision numerator
      // nor its denominator.
      for (const std::string& s : asked) {
        if (may_ask.count(s)) continue;
        ++t.asked;
        if (!ask.count(s)) {
          ++t.asked_wrong;
          miss("asked " + s + " needlessly");
        }
      }
    }

  for (const json& rec : read_json(dir / "complete_records.json")) {
    ++t.records;
    // A complete record counts as quiet only if the check raises no gap at all.
    const auto gaps = domain::check_gaps(rec.at("record").get<std::string>());
    if (gaps.empty()) ++t.quiet;
    else if (verbose)
      for (const domain::Gap& g : gaps)
        std::cout << rec.at("id").get<std::string>() << ": asked " << g.field << "：" << g.question << "\n";
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, fs::path>> sets;
  bool verbose = false;
  // -v may come anywhere. Each other argument is a set directory, and its column is named by the
  // last path component.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v") verbose = true;
    else sets.emplace_back(fs::path(arg).filename().string(), arg);
  }
  if (sets.empty()) {
    std::cerr << "usage: clinical_bench <notes set dir>... [-v]\n";
    // Exit code 2 means a usage error, kept apart from the 1 that main returns for corpus errors.
    return 2;
  }

  std::vector<std::pair<std::string, Totals>> columns;
  Totals whole;
  for (const auto& [name, dir] : sets) {
    if (verbose) std::cout << "==== " << name << "\n";
    columns.emplace_back(name, score(dir, verbose));
    whole.add(columns.back().second);
  }
  // The whole column appears only when there is more than one set to sum.
  if (sets.size() > 1) columns.emplace_back("whole", whole);

  // A zero denominator reads as 100 %, so a set with nothing to ask shows full recall.
  auto pct = [](int a, int b) { return b ? 100.0 * a / b : 100.0; };
  auto row = [&](const char* label, auto&& cell) {
    // Labels are left-aligned in 26 columns; each cell is right-aligned in 14.
    std::printf("  %-26s", label);
    for (const auto& [name, t] : columns) std::printf(" %14s", cell(t).c_str());
    std::printf("\n");
  };
  auto text = [](const char* format, auto... values) {
    // Output longer than 63 characters is cut off by snprintf.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, values...);
    return std::string(buf);
  };
  std::printf("  %-26s", "");
  for (const auto& [name, t] : columns) std::printf(" %14s", name.c_str());
  std::printf("\n");
  row("notes", [&](const Totals& t) { return text("%d", t.notes); });
  std::printf("drafter\n");
  row("items placed right",
      [&](const Totals& t) { return text("%.1f %% (%d/%d)", pct(t.placed, t.items), t.placed, t.items); });
  row("characters lost", [&](const Totals& t) { return text("%d", t.lost); });
  row("invented items", [&](const Totals& t) { return text("%d", t.invented); });
  row("fragments", [&](const Totals& t) { return text("%d", t.fragments); });
  row("false markers", [&](const Totals& t) { return text("%d", t.false_markers); });
  std::printf("gap check\n");
  row("recall", [&](const Totals& t) {
    return text("%.1f %% (%d/%d)", pct(t.asked_right, t.must_ask), t.asked_right, t.must_ask);
  });
  row("precision", [&](const Totals& t) {
    // Precision counts needed asks among all asks that count: (asked - asked_wrong) / asked.
    return text("%.1f %% (%d/%d)", pct(t.asked - t.asked_wrong, t.asked), t.asked - t.asked_wrong, t.asked);
  });
  row("complete records, no ask", [&](const Totals& t) { return text("%d/%d", t.quiet, t.records); });
  std::printf("time per note (median)\n");
  row("drafting", [&](const Totals& t) { return text("%.1f µs", median(t.draft_us)); });
  row("gap check", [&](const Totals& t) { return text("%.1f µs", median(t.check_us)); });
  // Scores never set the exit code; only corpus errors in the sets do.
  return whole.corpus_errors ? 1 : 0;
}
