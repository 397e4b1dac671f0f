#pragma once
// The patient search on SQLite (schema step 4): the activity orders, newest first, of the patients
// of clinic ?1 whose name or chart number holds ?2, case as typed, "%" and "_" plain characters. The
// FTS5 row ids are clinic_id * 2^40 + 2^39 + activity_order, so one clinic is one rowid range.
#include <string_view>

namespace corvane::store {

// One or two characters: one piece, written in hex as the index writes it.
constexpr std::string_view sqlite_newest_with_piece =
    "SELECT rowid - (?1 * 1099511627776 + 549755813888) FROM patient_pieces "
    "WHERE patient_pieces MATCH '\"' || hex(?2) || '\"' "
    "AND rowid BETWEEN ?1 * 1099511627776 AND ?1 * 1099511627776 + 1099511627775 ORDER BY rowid DESC";

// Three or more: a quoted FTS5 string is one phrase of the query's consecutive trigrams, which is
// the query as a plain substring.
constexpr std::string_view sqlite_newest_with_trigrams =
    "SELECT rowid - (?1 * 1099511627776 + 549755813888) FROM patient_trigrams "
    "WHERE patient_trigrams MATCH '\"' || replace(?2, '\"', '\"\"') || '\"' "
    "AND rowid BETWEEN ?1 * 1099511627776 AND ?1 * 1099511627776 + 1099511627775 ORDER BY rowid DESC";

}  // namespace corvane::store
