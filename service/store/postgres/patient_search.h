#pragma once
// The patient search on PostgreSQL (schema step 3): the activity orders, newest first, of the
// patients of clinic ?1 whose name or chart number holds ?2, case as typed, "%" and "_" plain
// characters.
#include <string_view>

#include "store/postgres/postgres.h"

namespace corvane::store {

// One or two characters. For a common piece the planner walks the clinic newest first and stops
// at the page, testing strpos() on the walk's own index (patient_pieces_of() is then called only
// for the rows that pass); for a rare one it reads the piece's entry in the pieces index. So it is
// planned for its values on every run.
constexpr std::string_view postgres_newest_with_piece =
    "/* planned for its values */ SELECT activity_order FROM patients WHERE clinic_id = ?1 "
    "AND (strpos(name, ?2) > 0 OR strpos(chart_no, ?2) > 0) AND patient_pieces_of(name, chart_no) @> ARRAY[?2::text] "
    "ORDER BY activity_order DESC";
static_assert(postgres_newest_with_piece.starts_with(plan_each_run));

// Three or more: the trigram index finds the candidates and LIKE keeps the true matches. "+ 0"
// keeps the planner from walking the clinic newest first instead, which reads every patient when
// few or none match; the plan is then the same for every query, and is made once.
constexpr std::string_view postgres_newest_with_trigrams =
    "SELECT activity_order FROM patients WHERE clinic_id = ?1 "
    "AND (name LIKE '%' || replace(replace(replace(?2, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '%' "
    "OR chart_no LIKE '%' || replace(replace(replace(?2, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '%') "
    "ORDER BY activity_order + 0 DESC";

}  // namespace corvane::store
