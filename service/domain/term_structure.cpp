#include "domain/term_structure.h"

#include <algorithm>
#include <vector>

#include "domain/lexicon.h"

namespace corvane::domain {

namespace {

std::size_t longest(const TermSet& set, std::u32string_view text, std::size_t pos, std::size_t end) {
  return set.longest_at(text.substr(0, end), pos).length;
}

// Objects read from pos. A character that is an object and a verb (瀉 in 清胃瀉熱) starts the next
// pair when an object follows it.
std::size_t object_run(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end,
                       std::size_t* count) {
  std::size_t p = pos;
  *count = 0;
  while (const std::size_t n = longest(lx.principle_objects, text, p, end)) {
    const std::size_t verb = longest(lx.principle_verbs, text, p, end);
    if (*count > 0 && verb > 0 && longest(lx.principle_objects, text, p + verb, end) > 0) break;
    p += n;
    ++*count;
  }
  return p - pos;
}

// Verb–object pairs read from pos: how many, whether one had two verbs and two objects, and
// where the last one ended.
struct Pairs {
  std::size_t count = 0;
  bool rich = false;
  std::size_t end = 0;
};

Pairs method_pairs(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end) {
  std::size_t p = pos, pairs = 0, last = pos;
  bool rich = false;
  for (;;) {
    // A character that is a verb and an object (燥 in 潤燥, 瀉 in 止瀉) ends the verbs when no
    // object follows them otherwise.
    std::vector<std::size_t> verb_ends;
    for (std::size_t q = p, n = 0; (n = longest(lx.principle_verbs, text, q, end)) > 0;) verb_ends.push_back(q += n);
    std::size_t verbs = verb_ends.size(), objects = 0, v = 0, o = 0;
    for (; verbs > 0; --verbs) {
      v = verb_ends[verbs - 1] - p;
      if ((o = object_run(lx, text, p + v, end, &objects)) > 0) break;
    }
    if (verbs == 0) break;
    p += v + o;
    ++pairs;
    rich = rich || (verbs >= 2 && objects >= 2);
    last = p;
  }
  return {pairs, rich, last};
}

}  // namespace

std::size_t built_principle_length(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end) {
  // A pair is one or more verbs, then one or more objects (補腎, 強筋骨, 調和肝脾). Two pairs
  // make a principle, and so does one pair of two verbs and two objects: a single pair such as
  // 止痛 or 通便 is too common in complaints and advice to be read as a principle.
  const Pairs found = method_pairs(lx, text, pos, end);
  return found.count >= 2 || found.rich ? found.end - pos : 0;
}

bool is_method_pair(const Lexicon& lx, std::u32string_view text) {
  const Pairs found = method_pairs(lx, text, 0, text.size());
  return found.count == 1 && found.end == text.size();
}

std::size_t built_pattern_length(const Lexicon& lx, std::u32string_view text, std::size_t pos, std::size_t end) {
  // Valid when it names what is wrong: a state of something (腎虛, 寒凝), two pathogens
  // together (風寒, 濕熱), or a pathogen in an organ (胃熱, 肝火). 火氣 or 脾胃 alone is not.
  std::size_t p = pos, best = 0, pathogens = 0, others = 0;
  bool has_state = false, organ_then_pathogen = false, last_organ = false;
  for (;;) {
    const std::size_t organ = longest(lx.pattern_organs, text, p, end);
    const std::size_t pathogen = longest(lx.pattern_pathogens, text, p, end);
    const std::size_t state = longest(lx.pattern_states, text, p, end);
    const std::size_t n = std::max({organ, pathogen, state});
    if (n == 0) break;
    const bool is_organ = organ == n, is_pathogen = pathogen == n, is_state = state == n;
    if (is_pathogen) {
      ++pathogens;
      organ_then_pathogen = organ_then_pathogen || last_organ;
    }
    if (is_state && !is_organ && !is_pathogen) has_state = true;
    else ++others;
    last_organ = is_organ;
    p += n;
    if ((has_state && others > 0) || pathogens >= 2 || organ_then_pathogen) best = p - pos;
  }
  return best;
}

}  // namespace corvane::domain
