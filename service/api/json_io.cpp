/*
 * Reads request bodies and shapes replies. parse_object parses with a callback that refuses
 * repeated keys. required_text and optional_text pull string fields and refuse unstorable
 * characters, naming the field in the doctor's words from the label table. is_json_type checks a
 * Content-Type. The *_json functions build the objects the page reads, turning stored Unix times
 * into local minute or date-time text, and to_wire dumps a value with invalid UTF-8 replaced.
 */
#include "api/json_io.h"

#include <array>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/late_signing.h"
#include "support/stored_text.h"

namespace corvane::api {
namespace {

// How the doctor knows each stored text field, for refusals that name it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> field_labels = {{
    {"name", "病人姓名"},
    {"sex", "性別"},
    {"birth_date", "出生日期"},
    {"notes", "看診重點"},
    {"draft", "病歷內容"},
    {"current_draft", "病歷內容"},
    {"question", "問題"},
    {"answer", "回答"},
    {"invite_code", "邀請碼"},
    {"text", "補充／更正內容"},
    {"reason", "原因"},
}};

// A field missing from the table is named as sent, so its refusal still has a name.
std::string label_of(std::string_view field) {
  for (const auto& [name, label] : field_labels) {
    if (name == field) return std::string(label);
  }
  return std::string(field);
}

// Line breaks and tabs are text; other control characters (a NUL above all), and the separators
// and direction marks that reorder or hide text, would change the record wherever it is pasted,
// so they are refused. The page's text boxes send line breaks as LF alone, so a CR is refused too.
std::string checked_text(std::string text, const char* field) {
  if (support::has_unstorable(text)) throw ApiError(400, "「" + label_of(field) + "」含有無法儲存的控制字元");
  return text;
}

// Refuses a key met twice in one object, at any depth: taking either of two values would let a
// proxy or a log read a different request from the one the service acts on.
class DuplicateKeys {
 public:
  // Called for each parse event. Each open object pushes its own key set and pops it on close, so
  // a key may repeat across sibling or nested objects: {"a":1,"b":{"a":2}} passes, while
  // {"a":1,"a":2} is refused at the second "a". Returning true keeps every value.
  bool operator()(int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) keys_.emplace_back();
    if (event == Event::object_end) keys_.pop_back();
    // On a key event, parsed holds the key as a string; insert reports false when the set already
    // has it.
    if (event == Event::key && !keys_.back().insert(parsed.get<std::string>()).second) {
      // Throwing here ends parsing with a 400 that names the repeated key.
      throw ApiError(400, "請求內容格式錯誤：欄位「" + parsed.get<std::string>() + "」重複");
    }
    return true;
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

nlohmann::json parse_object(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value rather than a throw. The next
  // line turns that, and any non-object such as an array or bare string, into a 400.
  auto value = nlohmann::json::parse(body, DuplicateKeys(), false);
  if (value.is_discarded() || !value.is_object()) throw ApiError(400, "請求內容格式錯誤");
  return value;
}

std::string required_text(const nlohmann::json& object, const char* field) {
  const auto found = object.find(field);
  // Null is refused here like any non-string, unlike optional_text, where null counts as absent.
  if (found == object.end() || !found->is_string()) throw ApiError(400, std::string("缺少欄位或格式錯誤：") + field);
  return checked_text(found->get<std::string>(), field);
}

std::string optional_text(const nlohmann::json& object, const char* field) {
  const auto found = object.find(field);
  // Null and absent both give an empty string, so callers cannot tell them from an empty field.
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) throw ApiError(400, std::string("欄位格式錯誤：") + field);
  return checked_text(found->get<std::string>(), field);
}

bool is_json_type(std::string_view content_type) {
  // tolower takes the byte as unsigned char, so bytes above 127 are not passed as negative values.
  const auto lower = [](std::string_view text) {
    std::string out;
    for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const auto trim = [](std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::string_view();
    // begin found a non-blank, so the last non-blank exists. For example, "  a b " gives begin 2
    // and last 4, so length 3 and "a b".
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  };
  // Only the part before the first semicolon is the media type. "Application/JSON ; Charset=UTF-8"
  // becomes "application/json" and "charset=utf-8" and passes, while a latin1 charset or a second
  // parameter fails.
  const auto semicolon = content_type.find(';');
  if (lower(trim(content_type.substr(0, semicolon))) != "application/json") return false;
  if (semicolon == std::string_view::npos) return true;
  std::string parameter = lower(trim(content_type.substr(semicolon + 1)));
  return parameter == "charset=utf-8" || parameter == "charset=\"utf-8\"";
}

std::string to_wire(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json patient_json(const store::PatientRow& patient) {
  return {{"id", patient.id},
          {"name", patient.name},
          {"chart_no", patient.chart_no},
          {"sex", patient.sex},
          {"birth_date", patient.birth_date},
          {"last_visit", patient.last_visit ? nlohmann::json(support::local_minute(*patient.last_visit)) : nullptr}};
}

nlohmann::json visit_json(const store::VisitRow& visit) {
  return {{"id", visit.id},
          {"patient_id", visit.patient_id},
          {"status", visit.status},
          {"notes", visit.notes},
          {"draft", visit.draft},
          {"created_at", support::local_minute(visit.created_at)},
          {"signed_at", visit.signed_at ? support::local_minute(*visit.signed_at) : std::string()},
          {"overdue", visit.status == "draft" && overdue(visit.created_at, support::now_seconds())},
          {"addenda", addenda_json(visit.addenda)}};
}

nlohmann::json addendum_json(const store::AddendumRow& addendum) {
  return {{"id", addendum.id},
          {"text", addendum.text},
          {"reason", addendum.reason},
          {"author", addendum.author},
          {"created_at", support::local_minute(addendum.created_at)}};
}

nlohmann::json addenda_json(const std::vector<store::AddendumRow>& addenda) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& addendum : addenda) list.push_back(addendum_json(addendum));
  return list;
}

nlohmann::json revision_json(const store::RevisionRow& revision) {
  return {{"version", revision.version},
          {"author", revision.author},
          {"created_at", support::local_date_time(revision.created_at)},
          {"content", revision.content}};
}

nlohmann::json audit_json(const store::AuditRow& entry) {
  return {{"at", support::local_date_time(entry.at)},
          {"user_name", entry.user_name},
          {"action", entry.action},
          {"detail", entry.detail}};
}

nlohmann::json user_json(const store::Account& account) {
  return {{"name", account.doctor_name}, {"clinic_name", account.clinic_name}};
}

}  // namespace corvane::api
