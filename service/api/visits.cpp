/*
 * Handles creating, saving, gap-checking, signing and marking-copied of visits, and reading a
 * visit's history. All but create and history go through change_visit, each with a lambda that
 * does the work and returns the audit detail: "v3" for a save, a gap count for a check, the late
 * reason for a signature, nothing for a copy. A lambda that throws ApiError ends the request
 * before its audit row is written.
 */
#include "api/api.h"
#include "api/json_io.h"
#include "api/late_signing.h"
#include "api/record_rules.h"
#include "api/visit_change.h"
#include "domain/drafter.h"
#include "domain/previous_record.h"

namespace corvane::api {

// e.g. version 3 gives "v3".
std::string revision_label(std::int64_t version) {
  std::string label = "v";
  label += std::to_string(version);
  return label;
}

Reply create_visit(Service& service, const ApiRequest& request) {
  const auto body = parse_object(request.body);
  const auto field = body.find("patient_id");
  // Only a JSON integer is accepted: "12" or 12.5 gives 400.
  if (field == body.end() || !field->is_number_integer()) throw ApiError(400, "缺少欄位或格式錯誤：patient_id");
  const store::Id patient_id = field->get<store::Id>();

  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  // A patient of another clinic gets the same 404 as one that does not exist.
  if (!store::patient_in_clinic(*db, request.account.clinic_id, patient_id)) throw ApiError(404, "找不到這位病人");
  const support::UnixSeconds now = support::now_seconds();
  const store::Id visit_id =
      store::insert_visit(*db, request.account.clinic_id, patient_id, request.account.doctor_id, now);
  store::record_audit(*db, request.account.doctor_id, visit_id, store::AuditAction::create_visit, "", now);
  auto visit = store::visit_in_clinic(*db, request.account.clinic_id, visit_id);
  transaction.commit();
  return Reply{200, visit_json(visit.value()), {}};
}

Reply save_visit(Service& service, const ApiRequest& request) {
  const auto body = parse_object(request.body);
  // The body is parsed before any connection is taken, so a malformed body costs no transaction.
  const std::string draft = required_text(body, "draft");
  const store::VisitRow saved = change_visit(
      service, request.account, request.ids.at(0), VisitNeeds::open, store::AuditAction::doctor_edit,
      [&](store::Connection& db, const store::VisitRow& visit, support::UnixSeconds now) {
        // The revision number store_draft returns becomes the audit detail.
        return revision_label(
            store::store_draft(db, visit.id, draft, std::nullopt, "doctor", request.account.doctor_id, now).value());
      });
  return Reply{200, visit_json(saved), {}};
}

Reply check_visit(Service& service, const ApiRequest& request) {
  nlohmann::json list = nlohmann::json::array();
  // VisitNeeds::any lets a signed visit be checked too, and every check leaves an audit row.
  change_visit(service, request.account, request.ids.at(0), VisitNeeds::any, store::AuditAction::gap_check,
               [&](store::Connection& db, const store::VisitRow& visit, support::UnixSeconds) {
                 if (visit.draft.empty()) throw ApiError(409, "尚未產生病歷草稿，請先生成病歷");
                 const auto gaps = domain::check_gaps(visit.draft);
                 // What the previous record says of a section asked about, to answer with in one step.
                 const auto reusable = domain::reusable_answers(latest_signed_record(db, visit));
                 for (const auto& gap : gaps) {
                   nlohmann::json item{{"field", gap.field}, {"question", gap.question}, {"reason", gap.reason}};
                   if (const auto previous = reusable.find(gap.field); previous != reusable.end())
                     item["previous"] = previous->second;
                   list.push_back(std::move(item));
                 }
                 // The audit detail, e.g. 3 gaps gives "3 項缺漏".
                 return gaps.empty() ? std::string("無缺漏") : std::to_string(gaps.size()) + " 項缺漏";
               });
  return Reply{200, {{"gaps", std::move(list)}}, {}};
}

// An overdue signature keeps its reason as the detail of its audit row, where the history shows it.
Reply sign(Service& service, const ApiRequest& request) {
  // An empty body is allowed; the reason is trimmed, so one made only of spaces counts as no
  // reason.
  const std::string reason =
      request.body.empty() ? std::string() : trim_text(optional_text(parse_object(request.body), "reason"));
  const store::VisitRow signed_visit =
      change_visit(service, request.account, request.ids.at(0), VisitNeeds::open, store::AuditAction::sign,
                   [&](store::Connection& db, const store::VisitRow& visit, support::UnixSeconds now) {
                     if (visit.draft.empty()) throw ApiError(409, "病歷草稿是空的，無法簽核");
                     // Overdue is measured from the visit's creation time to the signing time.
                     const bool late = overdue(visit.created_at, now);
                     if (late && reason.empty())
                       throw ApiError(400, "這份病歷已超過 " + std::to_string(signing_due_hours) +
                                               " 小時未簽核，請填寫延遲簽核的原因");
                     // Another process may have signed it since it was read.
                     if (!store::sign_visit(db, visit.id, request.account.doctor_id, now))
                       throw ApiError(409, "這次看診已簽核鎖定，不能再修改");
                     // The reason is kept only for a late signature; an on-time one audits an
                     // empty detail even if a reason was sent.
                     return late ? reason : std::string();
                   });
  return Reply{200, visit_json(signed_visit), {}};
}

Reply copied(Service& service, const ApiRequest& request) {
  // Only the audit row is written; the visit itself is not changed.
  change_visit(service, request.account, request.ids.at(0), VisitNeeds::any, store::AuditAction::copy,
               [](store::Connection&, const store::VisitRow&, support::UnixSeconds) { return std::string(); });
  return Reply{204, nullptr, {}};
}

Reply history(Service& service, const ApiRequest& request) {
  auto db = service.db.acquire();
  // History is read without a transaction, and the read is logged after the lists are built.
  const auto visit = find_visit(*db, request.account, request.ids.at(0), VisitNeeds::any);
  nlohmann::json revisions = nlohmann::json::array();
  for (const auto& revision : store::revisions_of(*db, visit.id)) revisions.push_back(revision_json(revision));
  nlohmann::json audit = nlohmann::json::array();
  for (const auto& entry : store::audit_of(*db, visit.id)) audit.push_back(audit_json(entry));
  log_read(*db, request, store::AccessAction::history);
  return Reply{
      200,
      {{"revisions", std::move(revisions)}, {"audit", std::move(audit)}, {"addenda", addenda_json(visit.addenda)}},
      {}};
}

}  // namespace corvane::api
