#pragma once
// A set of lexicon terms with longest-match lookup at a position of a text.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::domain {

struct TermMatch {
  std::size_t length = 0;  // code points matched; 0 when nothing matched
  std::size_t index = 0;   // which term, in the order the terms were added
};

class TermSet {
 public:
  void add(std::u32string term);
  // The longest term that starts at text[pos].
  TermMatch longest_at(std::u32string_view text, std::size_t pos) const;
  // The first place any term occurs, searching from pos; length 0 when none does.
  TermMatch find(std::u32string_view text, std::size_t pos, std::size_t* at) const;
  bool occurs_in(std::u32string_view text) const;
  const std::u32string& term(std::size_t index) const { return terms_[index]; }

 private:
  std::vector<std::u32string> terms_;
  std::unordered_map<char32_t, std::vector<std::size_t>> by_first_;  // longest first
};

}  // namespace corvane::domain
