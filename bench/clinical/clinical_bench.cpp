// Scores the demo drafter and the gap check on the clinical corpus: placement, characters lost,
// invented items, false markers, gap recall and precision, complete records left alone, and
// the time per note. Usage: clinical_bench <corpus dir> [-v]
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
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c == 0x3000) c = U' ';
  if (c >= U'A' && c <= U'Z') c += 32;
  return c;
}

bool separator(char32_t c) {
  static const Text seps = U" \t\r\n,.;:!?/|()[]<>~-_'\"，、；。：！？／（）「」【】《》·…—～＞＜";
  return seps.find(c) != Text::npos;
}

// The text as compared: folded, separators gone.
Text norm(std::string_view s) {
  Text out;
  for (char32_t c : decode(s))
    if (char32_t f = fold(c); !separator(f)) out.push_back(f);
  return out;
}

std::string without(std::string text, std::string_view piece) {
  for (std::size_t at; !piece.empty() && (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

std::size_t occurrences(const Text& hay, const Text& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); !needle.empty() && at != Text::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

// Runs of ASCII digits (after folding), with their counts.
std::map<Text, int> numbers(const Text& t) {
  std::map<Text, int> out;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] < U'0' || t[i] > U'9') { ++i; continue; }
    std::size_t j = i;
    while (j < t.size() && t[j] >= U'0' && t[j] <= U'9') ++j;
    ++out[t.substr(i, j - i)];
    i = j;
  }
  return out;
}

std::map<std::string, std::string> sections(std::string_view draft) {
  std::map<std::string, std::string> out;
  for (const domain::Section& s : domain::parse_record(draft).sections) out[s.heading] += domain::section_body(s) + "\n";
  return out;
}

std::string utf8(const Text& t) {
  std::string out;
  for (char32_t c : t) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000) out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

json read_json(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// Microseconds of the fastest of a few runs, so one scheduler hiccup does not count.
template <class F>
double time_us(F&& f) {
  double best = 1e18;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Totals {
  int items = 0, placed = 0, lost = 0, invented = 0, false_markers = 0;
  int must_ask = 0, asked_right = 0, asked = 0, asked_wrong = 0;
  std::vector<double> draft_us, check_us;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: clinical_bench <corpus dir> [-v]\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const bool verbose = argc > 2 && std::string(argv[2]) == "-v";
  const std::string marker(domain::kMissing);

  std::vector<Text> terms;
  {
    std::ifstream in(dir / "terms.txt");
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') terms.push_back(norm(line));
  }

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "notes"))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  Totals t;
  int notes_count = 0, corpus_errors = 0;
  for (const fs::path& file : files)
    for (const json& note : read_json(file)) {
      ++notes_count;
      const std::string id = note.at("id");
      const std::string notes = note.at("notes");
      const std::string source = note.value("notes_tw", notes);
      const std::optional<std::string> previous =
          note.contains("previous") ? std::optional<std::string>(note.at("previous")) : std::nullopt;
      auto miss = [&](const std::string& what) {
        if (verbose) std::cout << id << ": " << what << "\n";
      };

      std::string draft;
      t.draft_us.push_back(time_us([&] { draft = domain::demo_draft(notes, {}, std::nullopt, previous); }));
      std::vector<domain::Gap> gaps;
      t.check_us.push_back(time_us([&] { gaps = domain::check_gaps(draft); }));
      if (verbose) std::cout << "---- " << id << "\n" << draft << "\n";

      const auto body = sections(draft);
      const std::set<std::string> ask = note.at("ask");
      const std::set<std::string> may_ask = note.value("may_ask", std::set<std::string>{});
      for (const std::string& s : note.value("must_not_ask", std::vector<std::string>{}))
        if (ask.count(s)) {
          std::cerr << id << ": " << s << " is both asked and not asked\n";
          ++corpus_errors;
        }

      for (const auto& [section, items] : note.at("expect").items()) {
        const auto it = body.find(section);
        const Text have = it == body.end() ? Text() : norm(it->second);
        for (const std::string item : items) {
          ++t.items;
          if (have.find(norm(item)) != Text::npos) ++t.placed;
          else miss("not in " + section + ": " + item);
        }
        if (!ask.count(section) && it != body.end() && it->second.find(marker) != std::string::npos) {
          ++t.false_markers;
          miss("false marker in " + section);
        }
      }

      // Every character the doctor typed, labels aside, is found in the draft as often.
      std::string typed = source;
      for (const std::string& label : note.value("labels", std::vector<std::string>{})) typed = without(typed, label);
      const Text drafted = norm(without(draft, marker));
      std::map<char32_t, int> need, have;
      for (char32_t c : norm(typed)) ++need[c];
      for (char32_t c : drafted) ++have[c];
      for (const auto& [c, n] : need)
        if (int gone = n - have[c]; gone > 0) {
          t.lost += gone;
          miss("lost " + std::to_string(gone) + " × " + utf8(Text(1, c)));
        }

      // A word or number in the draft more often than in the notes (and the carried-forward
      // record) was made up by the drafter.
      const Text given = norm(source + "\n" + previous.value_or(""));
      for (const Text& term : terms)
        if (std::size_t d = occurrences(drafted, term), g = occurrences(given, term); d > g) {
          t.invented += int(d - g);
          miss("invented " + utf8(term));
        }
      auto given_numbers = numbers(given);
      for (const auto& [num, n] : numbers(drafted))
        if (n > given_numbers[num]) {
          t.invented += n - given_numbers[num];
          miss("invented number " + utf8(num));
        }

      std::set<std::string> asked;
      for (const domain::Gap& g : gaps) asked.insert(g.field);
      t.must_ask += int(ask.size());
      for (const std::string& s : ask)
        if (asked.count(s)) ++t.asked_right;
        else miss("did not ask " + s);
      for (const std::string& s : asked) {
        if (may_ask.count(s)) continue;
        ++t.asked;
        if (!ask.count(s)) {
          ++t.asked_wrong;
          miss("asked " + s + " needlessly");
        }
      }
    }

  int records = 0, quiet = 0;
  for (const json& rec : read_json(dir / "complete_records.json")) {
    ++records;
    const auto gaps = domain::check_gaps(rec.at("record").get<std::string>());
    if (gaps.empty()) ++quiet;
    else if (verbose)
      for (const domain::Gap& g : gaps) std::cout << rec.at("id").get<std::string>() << ": asked " << g.field << "：" << g.question << "\n";
  }

  auto pct = [](int a, int b) { return b ? 100.0 * a / b : 100.0; };
  std::printf("clinical corpus: %d notes, %d complete records\n", notes_count, records);
  std::printf("drafter\n");
  std::printf("  items placed right     %5.1f %%  (%d of %d)\n", pct(t.placed, t.items), t.placed, t.items);
  std::printf("  characters lost        %5d\n", t.lost);
  std::printf("  invented items         %5d\n", t.invented);
  std::printf("  false markers          %5d\n", t.false_markers);
  std::printf("gap check\n");
  std::printf("  recall                 %5.1f %%  (%d of %d gaps asked)\n", pct(t.asked_right, t.must_ask), t.asked_right, t.must_ask);
  std::printf("  precision              %5.1f %%  (%d of %d questions wanted)\n", pct(t.asked - t.asked_wrong, t.asked),
              t.asked - t.asked_wrong, t.asked);
  std::printf("  complete records, no question  %d/%d\n", quiet, records);
  std::printf("time per note (median)\n");
  std::printf("  drafting               %7.1f µs\n", median(t.draft_us));
  std::printf("  gap check              %7.1f µs\n", median(t.check_us));
  return corpus_errors ? 1 : 0;
}
