/*
 * Issues an invitation code from the command line. The clinic and doctor names are trimmed and
 * checked, and blank or unstorable names exit with 2. The database is then opened and migrated,
 * the store issues the code inside one transaction, and the code is printed on stdout.
 */
#include <iostream>

#include "cli/commands.h"
#include "api/record_rules.h"
#include "support/stored_text.h"
#include "support/utf8.h"
#include "store/migrations.h"
#include "store/store.h"

namespace corvane::cli {

int run_invite(const InviteOptions& options) {
  const std::string clinic = api::trim_text(options.clinic);
  const std::string doctor = api::trim_text(options.doctor);
  // Trimming comes first, so a name made only of spaces counts as blank.
  if (clinic.empty() || doctor.empty()) {
    std::cerr << "corvane-service: the clinic and doctor names must not be blank" << std::endl;
    return 2;
  }
  // The names go on every record the doctor signs, so they follow the rule for stored text.
  for (const std::string& name : {clinic, doctor}) {
    if (!support::utf8::is_well_formed(name) || support::has_unstorable(name)) {
      std::cerr << "corvane-service: the clinic and doctor names must be UTF-8 text without control characters, "
                   "line separators or direction marks"
                << std::endl;
      return 2;
    }
  }
  // Any failure while opening, migrating or issuing prints the error and exits with 1. A throw
  // skips commit, so a failed run commits nothing.
  try {
    const auto opened = store::open_database(options.db_path);
    store::Connection& db = *opened;
    store::migrate(db);
    store::Transaction transaction(db);
    const std::string code = store::invite_doctor(db, clinic, doctor, support::now_seconds());
    transaction.commit();
    std::cout << code << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::cli
