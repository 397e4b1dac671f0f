#include <iostream>

#include "cli/commands.h"
#include "store/migrations.h"
#include "store/store.h"

namespace corvane::cli {

int run_revoke(const RevokeOptions& options) {
  try {
    const auto opened = store::open_database(options.db_path, store::Open::existing);
    store::Connection& db = *opened;
    store::migrate(db);
    store::Transaction transaction(db);
    const auto clinic_id = store::find_clinic(db, options.clinic);
    if (!clinic_id) throw std::runtime_error("no clinic is named \"" + options.clinic + "\"");
    const auto doctor_id = store::find_doctor(db, *clinic_id, options.doctor);
    if (!doctor_id) {
      throw std::runtime_error("clinic \"" + options.clinic + "\" has no doctor named \"" + options.doctor + "\"");
    }
    const support::UnixSeconds now = support::now_seconds();
    const int ended = store::revoke_tokens_of(db, *doctor_id, now);
    store::record_audit(db, *doctor_id, std::nullopt, store::AuditAction::revoke, std::to_string(ended), now);
    transaction.commit();
    std::cout << "ended " << ended << " sign-ins of " << options.doctor << " at " << options.clinic << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::cli
