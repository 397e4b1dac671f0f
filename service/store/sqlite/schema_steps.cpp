/*
 * Does the work of steps 3 and 6 that SQL cannot express. chain_existing_rows fills each log row's
 * clinic, rebuilds both hash chains in id order, then seals the signed visits. It needs step 3's
 * dropped update triggers, since it updates audit, access_log and signed visits.
 * add_record_state_column checks the table first, so a second run adds nothing.
 */
#include "store/sqlite/schema_steps.h"

#include <map>
#include <string>

#include "store/chain.h"

namespace corvane::store {

void chain_existing_rows(Connection& db) {
  // The clinic comes from the row's doctor; an access row without a doctor gets a NULL clinic.
  for (const std::string table : {"audit", "access_log"}) {
    db.exec("UPDATE " + table + " SET clinic_id = (SELECT clinic_id FROM doctors WHERE doctors.id = " + table +
            ".doctor_id)");
  }
  for (const auto* table : {&audit_chain, &access_chain}) {
    const std::string name(table->name);
    std::map<std::optional<std::string>, std::string> last;
    Statement rows(db, "SELECT " + std::string(table->columns) + " FROM " + name + " ORDER BY id");
    while (rows.step()) {
      const SqlValues values = row_values(rows, table->columns);
      // values[1] picks the chain: its first row hashes from chain_start, and each later row
      // hashes over the previous hash. For rows 1 and 2 under one key, hash2 = row_hash(hash1, …).
      const auto head = last.try_emplace(values[1], chain_start).first;
      head->second = row_hash(head->second, table->name, values);
      Statement(db, "UPDATE " + name + " SET hash = ? WHERE id = ?", head->second, rows.integer("id")).run();
    }
  }
  Statement signed_visits(db, "SELECT " + std::string(sealed_visit_columns) + " FROM visits WHERE status = 'signed'");
  while (signed_visits.step()) {
    Statement(db, "UPDATE visits SET signed_hash = ? WHERE id = ?",
              visit_seal(row_values(signed_visits, sealed_visit_columns)), signed_visits.integer("id"))
        .run();
  }
}

void add_record_state_column(Connection& db) {
  bool present = false;
  {
    Statement column(db, "SELECT count(*) AS present FROM pragma_table_info('audit') WHERE name = 'record_state'");
    column.step();
    present = column.integer("present") > 0;
  }
  if (!present) db.exec("ALTER TABLE audit ADD COLUMN record_state TEXT");
}

}  // namespace corvane::store
