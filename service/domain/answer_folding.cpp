#include "domain/answer_folding.h"
namespace corvane::domain {
std::string fold_answers(std::string_view draft, const std::vector<Answer>&) { return std::string(draft); }
}
