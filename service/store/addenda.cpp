/*
 * Writes addenda to visits and reads them back with their author's name. insert_addendum reserves
 * the row's id in the clinic's addenda chain, seals that id with the row's other values and
 * inserts the row. The readers join doctors for the author and return rows in id order.
 */
#include "store/chain.h"
#include "store/dialect.h"
#include "store/store.h"

namespace corvane::store {
namespace {

constexpr std::string_view addendum_columns =
    "SELECT a.id, a.visit_id, d.name AS author, a.text, a.reason, a.created_at "
    "FROM addenda a JOIN doctors d ON d.id = a.doctor_id ";

std::vector<AddendumRow> read_addenda(Statement& rows) {
  std::vector<AddendumRow> out;
  while (rows.step()) {
    out.push_back(AddendumRow{rows.integer("id"), rows.integer("visit_id"), rows.text("author"), rows.text("text"),
                              rows.text("reason"), rows.integer("created_at")});
  }
  return out;
}

}  // namespace

// Call inside a write transaction: reserve_chain_row throws otherwise, and other writers to the
// clinic's addenda wait until it ends.
Id insert_addendum(Connection& db, Id clinic_id, Id visit_id, Id doctor_id, std::string_view text,
                   std::string_view reason, support::UnixSeconds now) {
  // The seal covers the row's id, so the id is taken first.
  const Id id = reserve_chain_row(db, "addenda", std::to_string(clinic_id));
  // Values follow sealed_addendum_columns' order, with now as created_at, so a seal recomputed
  // from the stored row matches.
  const std::string seal =
      addendum_seal({std::to_string(id), std::to_string(clinic_id), std::to_string(visit_id), std::to_string(doctor_id),
                     std::to_string(now), std::string(text), std::string(reason)});
  Statement(db,
            "INSERT INTO addenda (id, clinic_id, visit_id, doctor_id, text, reason, created_at, seal) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            id, clinic_id, visit_id, doctor_id, text, reason, now, seal)
      .run();
  return id;
}

std::vector<AddendumRow> addenda_of(Connection& db, Id visit_id) {
  Statement rows(db, std::string(addendum_columns) + "WHERE a.visit_id = ? ORDER BY a.id", visit_id);
  return read_addenda(rows);
}

std::vector<AddendumRow> addenda_of_patient(Connection& db, Id patient_id) {
  Statement rows(
      db, std::string(addendum_columns) + "JOIN visits v ON v.id = a.visit_id WHERE v.patient_id = ? ORDER BY a.id",
      patient_id);
  return read_addenda(rows);
}

}  // namespace corvane::store
