/*
 * Patient endpoints: search, register, correct and list visits. Registering and correcting share
 * patient_details, which parses, trims and checks the body. Each write runs in one transaction
 * holding the row change, its audit row and its access-log row, so all are kept or none. Reads add
 * an access-log row through log_read after the query. Search matches the query as typed and, when
 * it differs, its Taiwan-traditional form as well, always within the doctor's clinic.
 */
#include "api/api.h"
#include "api/json_io.h"
#include "api/record_rules.h"
#include "domain/simplified_chinese.h"
#include "support/stored_text.h"
#include "support/utf8.h"

#include <optional>
#include <string_view>

namespace corvane::api {
namespace {

// The most patients one search returns.
constexpr int search_limit = 50;
// Counted in UTF-8 bytes, not characters: 200 bytes hold 66 three-byte CJK characters.
constexpr std::size_t max_name_bytes = 200;

// A patient's details as registering and correcting both take them; a chart number sent along is
// not read, as the clinic's numbering gives it once.
store::NewPatient patient_details(std::string_view request_body, support::UnixSeconds now) {
  const auto body = parse_object(request_body);
  // Name and birth date are trimmed but sex is not, so " 女" is refused below. An empty birth date
  // means none was given.
  store::NewPatient patient{trim_text(required_text(body, "name")), required_text(body, "sex"),
                            trim_text(optional_text(body, "birth_date"))};
  if (patient.name.empty()) throw ApiError(400, "請輸入病人姓名");
  if (patient.name.size() > max_name_bytes) throw ApiError(400, "病人姓名太長");
  if (patient.sex != "女" && patient.sex != "男") throw ApiError(400, "性別請選「女」或「男」");
  // A non-empty birth date must be a real YYYY-MM-DD date no later than today's local date.
  if (!patient.birth_date.empty() && !is_past_date(patient.birth_date, support::local_date(now))) {
    throw ApiError(400, "出生日期不正確，請用 YYYY-MM-DD，且不可晚於今天");
  }
  return patient;
}

// What a correction changed, old → new, as the audit row keeps it: "姓名：陳美玲 → 陳美齡；出生日期：
// （未填） → 1978-03-12"; empty when nothing changed.
std::string changed_details(const store::PatientRow& before, const store::NewPatient& after) {
  // Each Field refers into before and after, which outlive the loop.
  const auto shown = [](const std::string& value) { return value.empty() ? std::string("（未填）") : value; };
  struct Field {
    const char* label;
    const std::string& old_value;
    const std::string& new_value;
  };
  const Field fields[] = {{"姓名", before.name, after.name},
                          {"性別", before.sex, after.sex},
                          {"出生日期", before.birth_date, after.birth_date}};
  std::string detail;
  for (const Field& field : fields) {
    // Unchanged fields are left out; a correction changing only sex from 女 to 男 gives "性別：女 → 男".
    if (field.old_value == field.new_value) continue;
    if (!detail.empty()) detail += "；";
    detail += std::string(field.label) + "：" + shown(field.old_value) + " → " + shown(field.new_value);
  }
  return detail;
}

}  // namespace

// The status logged is 200; callers call this once their read has run without error.
void log_read(store::Connection& db, const ApiRequest& request, store::AccessAction what) {
  store::record_access(db,
                       store::AccessEntry{support::now_seconds(), request.account.doctor_id, request.account.clinic_id,
                                          request.address, request.method, request.path, 200, what});
}

Reply search_patients(Service& service, const ApiRequest& request) {
  // A query is matched as text by both engines alike only when it is text.
  if (!support::utf8::is_well_formed(request.query) || support::has_unstorable(request.query)) {
    throw ApiError(400, "搜尋文字含有無法辨識的字元，請重新輸入");
  }
  // A name typed with a simplified-character input method finds the patient registered in
  // traditional characters too.
  const std::string query = trim_text(request.query);
  // When conversion leaves the query unchanged, other_form stays empty and only one form is
  // searched.
  const std::string traditional = domain::as_taiwan_traditional(query);
  const std::optional<std::string_view> other_form =
      traditional != query ? std::optional<std::string_view>(traditional) : std::nullopt;
  auto db = service.db.acquire();
  const auto rows = store::search_patients(*db, request.account.clinic_id, query, other_form, search_limit);
  log_read(*db, request, store::AccessAction::patient_search);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(patient_json(row));
  return Reply{200, std::move(list), {}};
}

Reply create_patient(Service& service, const ApiRequest& request) {
  const support::UnixSeconds now = support::now_seconds();
  const store::NewPatient patient = patient_details(request.body, now);

  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  // The chart number is not read from the request; the created row is read back for it, inside the
  // same transaction.
  const store::Id id = store::insert_patient(*db, request.account.clinic_id, request.account.doctor_id, patient, now);
  auto created = store::patient_in_clinic(*db, request.account.clinic_id, id);
  // The registration is kept in both logs, or not at all: the same transaction as the row.
  store::record_patient_audit(*db, request.account.doctor_id, id, store::AuditAction::create_patient,
                              created.value().chart_no, now);
  store::record_access(*db,
                       store::AccessEntry{now, request.account.doctor_id, request.account.clinic_id, request.address,
                                          request.method, request.path, 200, store::AccessAction::patient_create});
  transaction.commit();
  return Reply{200, patient_json(created.value()), {}};
}

Reply edit_patient(Service& service, const ApiRequest& request) {
  const support::UnixSeconds now = support::now_seconds();
  const store::NewPatient edited = patient_details(request.body, now);
  const store::Id id = request.ids.at(0);

  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  // update_patient yields the row as it was, or nothing when the id is not a patient of this
  // clinic, so another clinic's patient gets the same 404 as an unknown id.
  const auto before = store::update_patient(*db, request.account.clinic_id, id, edited);
  if (!before) throw ApiError(404, "找不到這位病人");
  // A correction that changes nothing leaves the audit log as it was.
  if (const std::string detail = changed_details(*before, edited); !detail.empty()) {
    store::record_patient_audit(*db, request.account.doctor_id, id, store::AuditAction::edit_patient, detail, now);
  }
  store::record_access(*db,
                       store::AccessEntry{now, request.account.doctor_id, request.account.clinic_id, request.address,
                                          request.method, request.path, 200, store::AccessAction::patient_edit});
  // Read back inside the transaction, so the reply shows the row as it will be committed.
  auto edited_row = store::patient_in_clinic(*db, request.account.clinic_id, id);
  transaction.commit();
  return Reply{200, patient_json(edited_row.value()), {}};
}

Reply list_visits(Service& service, const ApiRequest& request) {
  auto db = service.db.acquire();
  const store::Id patient_id = request.ids.at(0);
  // Clinic membership is checked first, since visits_of_patient takes only the patient id.
  if (!store::patient_in_clinic(*db, request.account.clinic_id, patient_id)) throw ApiError(404, "找不到這位病人");
  const auto rows = store::visits_of_patient(*db, patient_id);
  log_read(*db, request, store::AccessAction::visit_list);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(visit_json(row));
  return Reply{200, std::move(list), {}};
}

}  // namespace corvane::api
