#pragma once
// Writes a record from shorthand notes, section by section in record order. Every required
// item the notes do not give is written "（未記載）" where it belongs; nothing is invented.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::domain {

// `previous_record`: the patient's latest signed record, for notes that carry its sections
// forward (續前方, 舌脈同前).
std::string write_draft(std::string_view notes, const std::optional<std::string>& previous_record);

struct Piece;
// How a record writes a recognised frequency: 每日三次（TID）; unknown codes as written.
std::u32string frequency_display(const Piece& frequency);

}  // namespace corvane::domain
