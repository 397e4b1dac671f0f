#pragma once
// Reading request bodies and shaping the records the page reads. Every text field goes out as
// a string, never null, and every id as a JSON number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store.h"

namespace corvane::api {

// The body as a JSON object; 400 when it is not one, or names a key twice in one object.
nlohmann::json parse_object(std::string_view body);
// A text field; 400 when it is missing, not text, or holds a character stored text may not
// (support/stored_text.h).
std::string required_text(const nlohmann::json& object, const char* field);
// A text field that may be absent; 400 when it is present but not text, or holds such a
// character.
std::string optional_text(const nlohmann::json& object, const char* field);
// Whether a Content-Type names JSON: "application/json", in any case, with at most a UTF-8
// charset parameter.
bool is_json_type(std::string_view content_type);

// UTF-8 text for the wire; a stray invalid byte becomes U+FFFD instead of failing the answer.
std::string to_wire(const nlohmann::json& value);

nlohmann::json patient_json(const store::PatientRow& patient);
nlohmann::json visit_json(const store::VisitRow& visit);
nlohmann::json addendum_json(const store::AddendumRow& addendum);
nlohmann::json addenda_json(const std::vector<store::AddendumRow>& addenda);
nlohmann::json revision_json(const store::RevisionRow& revision);
nlohmann::json audit_json(const store::AuditRow& entry);
nlohmann::json user_json(const store::Account& account);

}  // namespace corvane::api
