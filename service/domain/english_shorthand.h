#pragma once
// English shorthand in the notes (rt knee pain, LBP) written the way a Chinese record writes it,
// so the drafter reads it like 右膝痛, with the words as typed after it in brackets
// (右膝痛（rt knee pain）). Every other word stays exactly as typed.
#include <string>
#include <string_view>

namespace corvane::domain {

std::u32string english_shorthand_as_chinese(std::u32string_view notes);

}  // namespace corvane::domain
