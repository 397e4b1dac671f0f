#pragma once
// The sides of the body a text names (右膝, 左側肩, 雙膝, 頭痛偏右), read with the side words,
// paired parts and treatment regions of the lexicon.
#include <string>
#include <vector>

namespace corvane::domain {

struct Lexicon;

struct SideMention {
  std::string side;      // 左, 右 or 雙
  std::u32string words;  // as written: 左膝
};

// With parts_only a side counts only right before a body part (部位：左膝, not 右側臥);
// otherwise anywhere, though a word such as 兩 (兩週) still only before a part. A point or a
// scalp zone that starts with a part's name (右足三里, 左足運感區) names no part.
std::vector<SideMention> sides_named(const Lexicon& lx, const std::u32string& text, bool parts_only);

// True when a point as written carries its side: 右合谷, 雙腎俞, 肩髃（L）, R風池, 後谿 rt.
bool point_sided(const Lexicon& lx, const std::u32string& point);

// True when a text names a body part in English as a whole word (R knee, low back).
bool names_english_site(const Lexicon& lx, const std::u32string& text);

}  // namespace corvane::domain
