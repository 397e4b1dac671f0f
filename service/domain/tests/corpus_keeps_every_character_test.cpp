// Over the whole clinical corpus: every character a doctor typed (separators and pure labels
// such as "Dx" aside) is in the draft at least as often as in the notes, the notes are read into
// pieces that cover them end to end, and each piece the drafter could not name is written whole,
// exactly as often as it was typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "domain/drafter.h"
#include "domain/lexicon.h"
#include "domain/notes_scanner.h"
#include "domain/record_text.h"
#include "support/utf8.h"

namespace corvane::domain {
namespace {

namespace fs = std::filesystem;

bool separator(char32_t c) {
  return support::utf8::is_space(c) ||
         std::u32string_view(U"，,、；;。.：:（）()/／|｜+＋").find(c) != std::u32string_view::npos;
}

std::map<char32_t, int> characters(std::string_view text) {
  std::map<char32_t, int> count;
  for (char32_t c : matching_form(support::utf8::decode(text)))
    if (!separator(c)) ++count[c];
  return count;
}

std::string without(std::string text, std::string_view piece) {
  for (std::size_t at; !piece.empty() && (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

TEST(ClinicalCorpus, EveryCharacterOfTheNotesIsInTheDraft) {
  std::size_t notes_read = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_CLINICAL_CORPUS) / "notes")) {
    std::ifstream in(entry.path());
    for (const nlohmann::json& note : nlohmann::json::parse(in)) {
      ++notes_read;
      const std::string notes = note.at("notes");
      const std::optional<std::string> previous =
          note.contains("previous") ? std::optional<std::string>(note.at("previous")) : std::nullopt;
      const std::string draft = without(demo_draft(notes, {}, std::nullopt, previous), missing_mark);
      std::string typed = note.value("notes_tw", notes);
      for (const std::string& label : note.value("labels", std::vector<std::string>{})) typed = without(typed, label);
      // Nothing is set aside in a section of leftovers.
      EXPECT_EQ(draft.find("【其他】"), std::string::npos) << note.at("id").get<std::string>() << "\n" << draft;
      auto have = characters(draft);
      for (const auto& [c, n] : characters(typed))
        EXPECT_GE(have[c], n) << note.at("id").get<std::string>() << ": " << support::utf8::encode(std::u32string(1, c))
                              << " lost from\n"
                              << draft;
    }
  }
  EXPECT_GT(notes_read, 40u);
}

std::size_t occurrences(std::u32string_view text, std::u32string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::u32string_view::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

TEST(ClinicalCorpus, EveryPieceOfTheNotesIsWrittenWholeOnce) {
  for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_CLINICAL_CORPUS) / "notes")) {
    std::ifstream in(entry.path());
    for (const nlohmann::json& note : nlohmann::json::parse(in)) {
      const std::string id = note.at("id");
      if (note.contains("previous") || note.contains("notes_tw")) continue;  // carried or converted text
      const std::u32string notes = support::utf8::decode(note.at("notes").get<std::string>());
      const std::vector<Piece> pieces = scan_notes(notes);
      // The pieces follow one another, each its own stretch of the notes, and leave out nothing
      // but separators.
      std::size_t covered = 0;
      for (const Piece& p : pieces) {
        ASSERT_LE(covered, p.begin) << id << ": " << support::utf8::encode(p.text) << " overlaps the piece before";
        for (std::size_t at = covered; at < p.begin; ++at)
          EXPECT_TRUE(separator(notes[at]) || notes[at] == U'：' || notes[at] == U':')
              << id << ": " << support::utf8::encode(notes.substr(at, 1)) << " is in no piece";
        EXPECT_NE(notes.substr(p.begin, p.end - p.begin).find(p.text), std::u32string::npos) << id;
        covered = p.end;
      }
      const std::u32string draft =
          support::utf8::decode(demo_draft(note.at("notes").get<std::string>(), {}, std::nullopt, std::nullopt));
      for (const Piece& p : pieces) {
        if (p.kind != PieceKind::text || p.text.size() < 2 || std::any_of(p.text.begin(), p.text.end(), separator))
          continue;
        EXPECT_EQ(occurrences(draft, p.text), occurrences(notes, p.text))
            << id << ": " << support::utf8::encode(p.text) << " in\n"
            << support::utf8::encode(draft);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::domain
