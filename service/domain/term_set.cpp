/*
 * Keeps terms in the order they were added and indexes them by their first code point, with each
 * bucket longest first. So longest_at tries only the terms that can start at a position, and the
 * first one that matches is the longest; find and occurs_in move that lookup forward one position
 * at a time.
 */
#include "domain/term_set.h"

#include <algorithm>

namespace corvane::domain {

void TermSet::add(std::u32string term) {
  if (term.empty()) return;
  const std::size_t index = terms_.size();
  terms_.push_back(std::move(term));
  auto& bucket = by_first_[terms_.back().front()];
  bucket.push_back(index);
  // The stable sort keeps terms of equal length, duplicates included, in the order they were
  // added, so the earlier index wins.
  std::stable_sort(bucket.begin(), bucket.end(),
                   [this](std::size_t a, std::size_t b) { return terms_[a].size() > terms_[b].size(); });
}

TermMatch TermSet::longest_at(std::u32string_view text, std::size_t pos) const {
  if (pos >= text.size()) return {};
  const auto bucket = by_first_.find(text[pos]);
  if (bucket == by_first_.end()) return {};
  for (std::size_t index : bucket->second) {
    const std::u32string& t = terms_[index];
    if (text.substr(pos, t.size()) == t) return {t.size(), index};
  }
  return {};
}

TermMatch TermSet::find(std::u32string_view text, std::size_t pos, std::size_t* at) const {
  for (; pos < text.size(); ++pos) {
    const TermMatch m = longest_at(text, pos);
    if (m.length > 0) {
      if (at) *at = pos;
      return m;
    }
  }
  return {};
}

bool TermSet::occurs_in(std::u32string_view text) const { return find(text, 0, nullptr).length > 0; }

}  // namespace corvane::domain
