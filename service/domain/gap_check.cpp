#include "domain/drafter.h"
namespace corvane::domain {
std::vector<Gap> check_gaps(std::string_view) { return {}; }
}
