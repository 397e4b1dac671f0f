#pragma once
// SQL shared by the store's files.
#include <string_view>

namespace corvane::store {

// A patient's activity order rises past every other patient of the clinic (bound as ?1) when
// they are registered or seen.
constexpr std::string_view next_activity =
    "(SELECT coalesce(max(activity_order), 0) + 1 FROM patients WHERE clinic_id = ?1)";

}  // namespace corvane::store
