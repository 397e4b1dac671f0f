/*
 * Seeds a database with the demonstration clinic once, and gives its doctor a new invitation code
 * on every call. seed_clinic merges patient registrations and visits into one timeline and replays
 * it in time order. seed_visit writes each visit's whole course as fixed store calls with audit
 * rows, timed in seconds after the visit opens. All of this happens inside seed_demo's single
 * transaction.
 */
#include "demo/demo_seed.h"

#include <algorithm>
#include <vector>

#include "demo/demo_records.h"
#include "domain/record_text.h"
#include "store/store.h"

namespace corvane::demo {
namespace {

// Seconds in a day; the demo data's day counts are multiplied by it.
constexpr support::UnixSeconds day = 86400;

// The first AI draft of a demo record: the sections the doctor later completed stand as missing.
std::string first_ai_draft(const demo::Visit& visit) {
  // Parses the signed text and sets each section whose heading is in ai_missing to a single
  // missing-mark line. The stored AI draft then shows exactly the gaps that the doctor's second
  // draft filled.
  domain::Record record = domain::parse_record(visit.record);
  for (domain::Section& section : record.sections)
    if (std::find(visit.ai_missing.begin(), visit.ai_missing.end(), section.heading) != visit.ai_missing.end())
      section.lines = {std::string(domain::missing_mark)};
  return domain::render_record(record);
}

void seed_visit(store::Connection& db, store::Id clinic_id, store::Id patient_id, store::Id doctor_id,
                const demo::Visit& visit, support::UnixSeconds opened) {
  // Timeline: the AI draft comes 140 s after opening, the gap check 3 s after that, the doctor's
  // edit 190 s after drafting, signing at 230 s and the copy at 236 s. For example, a visit opened
  // at 09:00:00 is signed at 09:06:10.
  const store::Id visit_id = store::insert_visit(db, clinic_id, patient_id, doctor_id, opened);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::create_visit, "", opened);
  const support::UnixSeconds drafted = opened + 140;
  store::store_draft(db, visit_id, first_ai_draft(visit), std::string(visit.notes), "ai", doctor_id, drafted);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::ai_draft, "v1", drafted);
  // The gap-check audit detail records how many sections the AI draft left missing.
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::gap_check,
                      std::to_string(visit.ai_missing.size()) + " 項缺漏", drafted + 3);
  // The doctor's draft carries no notes, unlike the AI draft, which stores the visit's notes.
  store::store_draft(db, visit_id, visit.record, std::nullopt, "doctor", doctor_id, drafted + 190);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::doctor_edit, "v2", drafted + 190);
  store::sign_visit(db, visit_id, doctor_id, drafted + 230);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::sign, "", drafted + 230);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::copy, "", drafted + 236);
}

void seed_clinic(store::Connection& db, support::UnixSeconds now) {
  const store::Id clinic_id = store::ensure_clinic(db, demo::clinic_name, now - 365 * day);
  const store::Id doctor_id = store::ensure_doctor(db, clinic_id, demo::doctor_name, now - 365 * day);
  // Registrations and visits are replayed in time order, so chart numbers and the patient list
  // come out as the clinic would have built them. Visits start in the morning session.
  const support::UnixSeconds morning = now - now % day + 2 * 3600;
  struct Event {
    support::UnixSeconds at;
    std::size_t patient;
    const demo::Visit* visit;  // null: the patient's registration
  };
  std::vector<Event> events;
  for (std::size_t i = 0; i < demo::patients().size(); ++i) {
    events.push_back({morning - demo::patients()[i].registered_days_ago * day, i, nullptr});
  }
  // Each visit is also pushed 600 s later than the one listed before it, so visits keep their list
  // order. The third visit (order 2) opens 1200 s after morning on its day.
  int order = 0;
  for (const auto& visit : demo::visits()) {
    events.push_back({morning - visit.days_ago * day + 600 * order++, static_cast<std::size_t>(visit.patient), &visit});
  }
  // The stable sort keeps a registration ahead of a visit at the same second, because
  // registrations were pushed first. A visit reads its patient's id from patient_ids, which is
  // filled only when the registration is replayed.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

  std::vector<store::Id> patient_ids(demo::patients().size());
  for (const auto& event : events) {
    if (event.visit) {
      seed_visit(db, clinic_id, patient_ids.at(event.patient), doctor_id, *event.visit, event.at);
      continue;
    }
    const auto& patient = demo::patients()[event.patient];
    const store::NewPatient row{std::string(patient.name), std::string(patient.sex), std::string(patient.birth_date)};
    const store::Id patient_id = store::insert_patient(db, clinic_id, doctor_id, row, event.at);
    // The chart number the store assigned is read back and logged in the create-patient audit row.
    // value() throws if the patient is not found, which aborts the seed.
    store::record_patient_audit(db, doctor_id, patient_id, store::AuditAction::create_patient,
                                store::patient_in_clinic(db, clinic_id, patient_id).value().chart_no, event.at);
    patient_ids[event.patient] = patient_id;
  }
}

}  // namespace

std::string seed_demo(store::Connection& db, support::UnixSeconds now) {
  store::Transaction transaction(db);
  // The clinic is looked up by name, so a database that already holds it is not seeded again. The
  // invitation is issued every time.
  if (!store::find_clinic(db, demo::clinic_name)) seed_clinic(db, now);
  std::string code = store::invite_doctor(db, demo::clinic_name, demo::doctor_name, now);
  transaction.commit();
  return code;
}

}  // namespace corvane::demo
