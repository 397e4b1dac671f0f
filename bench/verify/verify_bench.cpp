// verify_bench fill DB VISITS    fills a new database with VISITS signed visits, as doctors of
//                                three clinics would leave them (revisions, audit, access rows)
// verify_bench write DB SECONDS  registers patients and signs visits for SECONDS, one transaction
//                                each as the service does
// verify_bench count DB          prints how many signed visits the database holds
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo/demo_records.h"
#include "store/migrations.h"
#include "store/sqlite/sqlite.h"
#include "store/store.h"

using namespace corvane;

namespace {

// Visits are spread over the clinics in turn by visit number modulo this count.
constexpr int clinics = 3;
// In fill a new patient is inserted on the first three visits of every fifteen, and the visits
// between reuse the last one inserted; for example, visit 16 gives 16 % 15 = 1, which is below 3,
// so it inserts.
constexpr int visits_per_patient = 5;
// Fill commits every 500 visits, so VISITS = 1200 writes transactions of 500, 500 and 200.
constexpr int visits_per_transaction = 500;

// One visit as the page walks it: opened, drafted, checked, edited, signed and copied, and read.
void write_visit(store::Connection& db, store::Id clinic_id, store::Id doctor_id, store::Id patient_id, int n,
                 support::UnixSeconds at) {
  // Demo records are taken in turn, cycling by the visit number.
  const auto& record = demo::visits()[static_cast<std::size_t>(n) % demo::visits().size()];
  const store::Id visit_id = store::insert_visit(db, clinic_id, patient_id, doctor_id, at);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::create_visit, "", at);
  store::store_draft(db, visit_id, record.record, std::string(record.notes), "ai", doctor_id, at + 60);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::ai_draft, "v1", at + 60);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::gap_check, "無缺漏", at + 63);
  // The appended newline makes the doctor's revision differ from the AI draft.
  store::store_draft(db, visit_id, std::string(record.record) + "\n", std::nullopt, "doctor", doctor_id, at + 120);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::doctor_edit, "v2", at + 120);
  store::sign_visit(db, visit_id, doctor_id, at + 150);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::sign, "", at + 150);
  store::record_audit(db, doctor_id, visit_id, store::AuditAction::copy, "", at + 151);
  // Two access rows per visit, one for the list and one for the history.
  for (const store::AccessAction what : {store::AccessAction::visit_list, store::AccessAction::history}) {
    store::record_access(
        db, store::AccessEntry{at + 152, doctor_id, clinic_id, "127.0.0.1", "GET", "/api/visits", 200, what});
  }
}

struct Doctor {
  store::Id clinic_id;
  store::Id doctor_id;
};

// Called for every visit; clinic numbers 0 to 2 give the clinic and doctor names.
Doctor doctor_of(store::Connection& db, int clinic, support::UnixSeconds now) {
  const store::Id clinic_id = store::ensure_clinic(db, "診所" + std::to_string(clinic), now);
  return {clinic_id, store::ensure_doctor(db, clinic_id, "醫師" + std::to_string(clinic), now)};
}

int fill(store::Connection& db, int visits) {
  // Visits start a year back and are 300 s apart, so 100000 visits span about 347 days.
  const support::UnixSeconds start = support::now_seconds() - 365 * 86400;
  store::Id patient_id = 0;
  for (int done = 0; done < visits;) {
    store::Transaction transaction(db);
    for (int i = 0; i < visits_per_transaction && done < visits; ++i, ++done) {
      const Doctor doctor = doctor_of(db, done % clinics, start);
      const support::UnixSeconds at = start + done * 300;
      if (done % (clinics * visits_per_patient) < clinics) {
        patient_id = store::insert_patient(db, doctor.clinic_id, doctor.doctor_id,
                                           store::NewPatient{"病人" + std::to_string(done), "女", ""}, at);
        store::record_patient_audit(db, doctor.doctor_id, patient_id, store::AuditAction::create_patient,
                                    std::to_string(patient_id), at);
      }
      write_visit(db, doctor.clinic_id, doctor.doctor_id, patient_id, done, at);
    }
    transaction.commit();
  }
  return 0;
}

// Each pass inserts a new patient and one visit stamped with the current time, committed as one
// transaction, for as long as the deadline allows.
int write_for(store::Connection& db, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int written = 0;
  while (std::chrono::steady_clock::now() < until) {
    store::Transaction transaction(db);
    const support::UnixSeconds now = support::now_seconds();
    const Doctor doctor = doctor_of(db, written % clinics, now);
    const store::Id patient_id =
        store::insert_patient(db, doctor.clinic_id, doctor.doctor_id, store::NewPatient{"新病人", "男", ""}, now);
    store::record_patient_audit(db, doctor.doctor_id, patient_id, store::AuditAction::create_patient,
                                std::to_string(patient_id), now);
    write_visit(db, doctor.clinic_id, doctor.doctor_id, patient_id, written, now);
    transaction.commit();
    ++written;
  }
  return 0;
}

int count(store::Connection& db) {
  store::Statement rows(db, "SELECT count(*) AS signed FROM visits WHERE status = 'signed'");
  rows.step();
  std::cout << rows.integer("signed") << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // count takes 3 arguments and every other mode 4; a missing mode counts as not "count", so it
  // needs 4 and usually fails here.
  if (argc != (mode == "count" ? 3 : 4)) {
    std::cerr << "usage: verify_bench fill DB VISITS | write DB SECONDS | count DB" << std::endl;
    return 2;
  }
  store::SqliteConnection db(argv[2]);
  // Migrations run before every mode, so even count on a new file finds the tables; an unknown
  // mode still opens and migrates the file before being rejected.
  store::migrate(db);
  if (mode == "count") return count(db);
  // std::atoi gives 0 for text that is not a number, so fill then writes nothing and write stops
  // at once.
  if (mode == "fill") return fill(db, std::atoi(argv[3]));
  if (mode == "write") return write_for(db, std::atoi(argv[3]));
  std::cerr << "unknown mode: " << mode << std::endl;
  return 2;
}
