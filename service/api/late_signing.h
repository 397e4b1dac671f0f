#pragma once
// A record is due signed within a day of its visit; a later signature says why it came late.
#include "support/clock.h"

namespace corvane::api {

inline constexpr int signing_due_hours = 24;

// Whether an open visit created at `created_at` is past its due time at `now`.
constexpr bool overdue(support::UnixSeconds created_at, support::UnixSeconds now) {
  return now - created_at > support::UnixSeconds{signing_due_hours} * 60 * 60;
}

}  // namespace corvane::api
