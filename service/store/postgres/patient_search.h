#pragma once
// The patient search on PostgreSQL, in the shape of the store's: the activity orders of the newest
// ?3 patients of clinic ?1 whose name or chart number holds ?2 as a plain substring. strpos() reads
// every patient of the clinic; a trigram index (pg_trgm) would let it read one page.
#include <string_view>

namespace corvane::service {

constexpr std::string_view postgres_newest_matching =
    "SELECT activity_order FROM patients WHERE clinic_id = ?1 "
    "AND (?2 = '' OR strpos(name, ?2) > 0 OR strpos(chart_no, ?2) > 0) ORDER BY activity_order DESC LIMIT ?3";

}  // namespace corvane::service
