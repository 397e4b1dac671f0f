/*
 * Builds the list of SQLite triggers that keep visits, revisions, addenda and both logs
 * append-only and keep a signed visit closed. Each entry holds a trigger's name, its table and its
 * CREATE statement. The list is built once, on the first call, into a function-local static. The
 * history guard's SQL is assembled from sql_list_after_signing() and
 * sql_literal(AuditAction::sign), so changing those actions changes that trigger's text.
 */
#include <vector>

#include "store/actions.h"
#include "store/guards.h"

namespace corvane::store {

std::span<const Guard> sqlite_guards() {
  // The history guard lets an audit row on a signed visit through only when its action is in the
  // after-signing list, or when it is the visit's first sign row matching signed_by and signed_at.
  // For example, with a visit signed by doctor 7 at 100, a sign row with doctor 7 at 100 passes
  // once; a second such row fails the NOT EXISTS. The addenda guard uses IS NOT, so a visit id
  // with no row (a NULL status) also aborts; the revisions guard's = 'signed' lets that case
  // through.
  static const std::vector<Guard> guards = {
      {"signed_visits_are_locked", "visits",
       "CREATE TRIGGER signed_visits_are_locked BEFORE UPDATE ON visits WHEN OLD.status = 'signed'\n"
       "BEGIN SELECT RAISE(ABORT, 'a signed visit cannot change'); END"},
      {"visits_are_kept", "visits",
       "CREATE TRIGGER visits_are_kept BEFORE DELETE ON visits\n"
       "BEGIN SELECT RAISE(ABORT, 'visits are never deleted'); END"},
      {"revisions_no_update", "revisions",
       "CREATE TRIGGER revisions_no_update BEFORE UPDATE ON revisions\n"
       "BEGIN SELECT RAISE(ABORT, 'revisions are append-only'); END"},
      {"revisions_no_delete", "revisions",
       "CREATE TRIGGER revisions_no_delete BEFORE DELETE ON revisions\n"
       "BEGIN SELECT RAISE(ABORT, 'revisions are append-only'); END"},
      {"audit_no_update", "audit",
       "CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit\n"
       "BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END"},
      {"audit_no_delete", "audit",
       "CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit\n"
       "BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END"},
      {"access_log_no_update", "access_log",
       "CREATE TRIGGER access_log_no_update BEFORE UPDATE ON access_log\n"
       "BEGIN SELECT RAISE(ABORT, 'the access log is append-only'); END"},
      {"access_log_no_delete", "access_log",
       "CREATE TRIGGER access_log_no_delete BEFORE DELETE ON access_log\n"
       "BEGIN SELECT RAISE(ABORT, 'the access log is append-only'); END"},
      {"signed_visits_take_no_revision", "revisions",
       "CREATE TRIGGER signed_visits_take_no_revision BEFORE INSERT ON revisions\n"
       "WHEN (SELECT status FROM visits WHERE id = NEW.visit_id) = 'signed'\n"
       "BEGIN SELECT RAISE(ABORT, 'a signed visit takes no new revision'); END"},
      {"signed_visits_take_no_history", "audit",
       "CREATE TRIGGER signed_visits_take_no_history BEFORE INSERT ON audit\n"
       "WHEN NEW.action NOT IN (" +
           sql_list_after_signing() +
           ") AND EXISTS (\n"
           "  SELECT 1 FROM visits v WHERE v.id = NEW.visit_id AND v.status = 'signed'\n"
           "    AND NOT (NEW.action = " +
           sql_literal(AuditAction::sign) +
           " AND NEW.doctor_id = v.signed_by AND NEW.at = v.signed_at\n"
           "             AND NOT EXISTS (SELECT 1 FROM audit a WHERE a.visit_id = v.id AND a.action = " +
           sql_literal(AuditAction::sign) +
           ")))\n"
           "BEGIN SELECT RAISE(ABORT, 'a signed visit takes no new history'); END"},
      {"addenda_no_update", "addenda",
       "CREATE TRIGGER addenda_no_update BEFORE UPDATE ON addenda\n"
       "BEGIN SELECT RAISE(ABORT, 'addenda are append-only'); END"},
      {"addenda_no_delete", "addenda",
       "CREATE TRIGGER addenda_no_delete BEFORE DELETE ON addenda\n"
       "BEGIN SELECT RAISE(ABORT, 'addenda are append-only'); END"},
      {"only_signed_visits_take_addenda", "addenda",
       "CREATE TRIGGER only_signed_visits_take_addenda BEFORE INSERT ON addenda\n"
       "WHEN (SELECT status FROM visits WHERE id = NEW.visit_id) IS NOT 'signed'\n"
       "BEGIN SELECT RAISE(ABORT, 'only a signed visit takes an addendum'); END"},
  };
  // The span views the static vector, which lives until the program exits, so callers may keep it.
  return guards;
}

}  // namespace corvane::store
