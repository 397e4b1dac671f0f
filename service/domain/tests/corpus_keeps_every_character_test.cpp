// Over the whole clinical corpus: every character a doctor typed (separators and pure labels
// such as "Dx" aside) is in the draft at least as often as in the notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "domain/drafter.h"
#include "domain/lexicon.h"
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

}  // namespace
}  // namespace corvane::domain
