/*
 * Ends one doctor's sign-ins at one clinic. It opens an existing database, migrates it, asks the
 * store to revoke inside a transaction, and prints how many sign-ins ended. Unknown names and
 * other failures exit with 1.
 */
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
    // The names are passed as typed, without the trimming that invite applies.
    const store::RevokedSignIns revoked =
        store::revoke_sign_ins(db, options.clinic, options.doctor, support::now_seconds());
    // An unmatched clinic or doctor throws before commit, so the revocation is not committed and
    // no count is printed.
    if (!revoked.clinic_id) throw std::runtime_error("no clinic is named \"" + options.clinic + "\"");
    if (!revoked.doctor_id) {
      throw std::runtime_error("clinic \"" + options.clinic + "\" has no doctor named \"" + options.doctor + "\"");
    }
    transaction.commit();
    std::cout << "ended " << revoked.ended << " sign-ins of " << options.doctor << " at " << options.clinic
              << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::cli
