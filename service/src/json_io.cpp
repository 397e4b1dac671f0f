/*
 * Turns request bodies into JSON objects and fields, and database rows into JSON, for the API.
 * Malformed input throws ApiError with status 400; to_wire serialises answers compactly.
 */
#include "json_io.h"

#include "api.h"

namespace corvane::service {

nlohmann::json parse_object(std::string_view body) {
  // Parsing with exceptions off yields a discarded value on a syntax error, so bad JSON and
  // non-object JSON give the same ApiError.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw ApiError(400, "請求內容格式錯誤");
  return value;
}

std::string required_text(const nlohmann::json& object, const char* field) {
  const auto found = object.find(field);
  // A field that is present but not a string is refused the same way as a missing one.
  if (found == object.end() || !found->is_string()) throw ApiError(400, std::string("缺少欄位或格式錯誤：") + field);
  return found->get<std::string>();
}

std::string optional_text(const nlohmann::json& object, const char* field) {
  const auto found = object.find(field);
  // An explicit null counts as absent and yields an empty string.
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) throw ApiError(400, std::string("欄位格式錯誤：") + field);
  return found->get<std::string>();
}

std::string to_wire(const nlohmann::json& value) {
  // Compact output; invalid UTF-8 in a string is replaced with U+FFFD instead of making dump
  // throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A patient with no last visit gets JSON null for last_visit.
nlohmann::json patient_json(const PatientRow& patient) {
  return {{"id", patient.id},
          {"name", patient.name},
          {"chart_no", patient.chart_no},
          {"sex", patient.sex},
          {"birth_date", patient.birth_date},
          {"last_visit", patient.last_visit ? nlohmann::json(local_minute(*patient.last_visit)) : nullptr}};
}

// An unsigned visit gets an empty string for signed_at, not null.
nlohmann::json visit_json(const VisitRow& visit) {
  return {{"id", visit.id},
          {"patient_id", visit.patient_id},
          {"status", visit.status},
          {"notes", visit.notes},
          {"draft", visit.draft},
          {"created_at", local_minute(visit.created_at)},
          {"signed_at", visit.signed_at ? local_minute(*visit.signed_at) : std::string()}};
}

nlohmann::json revision_json(const RevisionRow& revision) {
  return {{"version", revision.version},
          {"author", revision.author},
          {"created_at", local_date_time(revision.created_at)},
          {"content", revision.content}};
}

nlohmann::json audit_json(const AuditRow& entry) {
  return {{"at", local_date_time(entry.at)},
          {"user_name", entry.user_name},
          {"action", entry.action},
          {"detail", entry.detail}};
}

nlohmann::json user_json(const Account& account) {
  return {{"name", account.doctor_name}, {"clinic_name", account.clinic_name}};
}

}  // namespace corvane::service
