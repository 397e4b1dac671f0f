#include "api/api.h"
#include "api/json_io.h"
#include "api/record_rules.h"
#include "support/stored_text.h"
#include "support/utf8.h"

namespace corvane::api {
namespace {

constexpr int search_limit = 50;
constexpr std::size_t max_name_bytes = 200;

}  // namespace

void log_read(store::Connection& db, const ApiRequest& request, store::AccessAction what) {
  store::record_access(db, store::AccessEntry{support::now_seconds(), request.account.doctor_id, request.address,
                                              request.method, request.path, 200, what});
}

Reply search_patients(Service& service, const ApiRequest& request) {
  // A query is matched as text by both engines alike only when it is text.
  if (!support::utf8::is_well_formed(request.query) || support::has_unstorable(request.query)) {
    throw ApiError(400, "搜尋文字含有無法辨識的字元，請重新輸入");
  }
  auto db = service.db.acquire();
  const auto rows = store::search_patients(*db, request.account.clinic_id, trim_text(request.query), search_limit);
  log_read(*db, request, store::AccessAction::patient_search);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(patient_json(row));
  return Reply{200, std::move(list), {}};
}

Reply create_patient(Service& service, const ApiRequest& request) {
  const auto body = parse_object(request.body);
  store::NewPatient patient{trim_text(required_text(body, "name")), required_text(body, "sex"),
                            trim_text(optional_text(body, "birth_date"))};
  if (patient.name.empty()) throw ApiError(400, "請輸入病人姓名");
  if (patient.name.size() > max_name_bytes) throw ApiError(400, "病人姓名太長");
  if (patient.sex != "女" && patient.sex != "男") throw ApiError(400, "性別請選「女」或「男」");
  const support::UnixSeconds now = support::now_seconds();
  if (!patient.birth_date.empty() && !is_past_date(patient.birth_date, support::local_date(now))) {
    throw ApiError(400, "出生日期不正確，請用 YYYY-MM-DD，且不可晚於今天");
  }

  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  const store::Id id = store::insert_patient(*db, request.account.clinic_id, request.account.doctor_id, patient, now);
  auto created = store::patient_in_clinic(*db, request.account.clinic_id, id);
  // The registration is kept in both logs, or not at all: the same transaction as the row.
  store::record_patient_audit(*db, request.account.doctor_id, id, store::AuditAction::create_patient,
                              created.value().chart_no, now);
  store::record_access(*db, store::AccessEntry{now, request.account.doctor_id, request.address, request.method,
                                               request.path, 200, store::AccessAction::patient_create});
  transaction.commit();
  return Reply{200, patient_json(created.value()), {}};
}

Reply list_visits(Service& service, const ApiRequest& request) {
  auto db = service.db.acquire();
  const store::Id patient_id = request.ids.at(0);
  if (!store::patient_in_clinic(*db, request.account.clinic_id, patient_id)) throw ApiError(404, "找不到這位病人");
  const auto rows = store::visits_of_patient(*db, patient_id);
  log_read(*db, request, store::AccessAction::visit_list);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(visit_json(row));
  return Reply{200, std::move(list), {}};
}

}  // namespace corvane::api
