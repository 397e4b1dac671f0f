/*
 * Returns the unsigned visits of the signed-in doctor in their clinic, with creation times as
 * local minutes and an overdue flag. The flag is judged against one `now` taken for the whole
 * list. The read is recorded in the access log.
 */
#include "api/api.h"
#include "api/late_signing.h"

namespace corvane::api {

Reply unsigned_visits(Service& service, const ApiRequest& request) {
  auto db = service.db.acquire();
  const auto rows = store::unsigned_visits(*db, request.account.clinic_id, request.account.doctor_id);
  log_read(*db, request, store::AccessAction::visit_list);
  const support::UnixSeconds now = support::now_seconds();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows)
    list.push_back({{"id", row.id},
                    {"patient_id", row.patient_id},
                    {"patient_name", row.patient_name},
                    {"chart_no", row.chart_no},
                    {"created_at", support::local_minute(row.created_at)},
                    {"overdue", overdue(row.created_at, now)}});
  return Reply{200, std::move(list), {}};
}

}  // namespace corvane::api
