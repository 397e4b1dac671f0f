/*
 * Lists PostgreSQL's guards: plpgsql functions that raise an error, and the triggers that call
 * them on visits, revisions, audit, access_log and addenda. Together they lock a signed visit's
 * row, refuse new revisions for a signed visit and most new audit rows about one, accept an
 * addendum only for a signed visit, and refuse deletes and truncates of visits and every update,
 * delete or truncate of revisions, audit, access_log and addenda. Audit action names are spliced
 * in from the action list, so the function text follows that list.
 */
#include <vector>

#include "store/actions.h"
#include "store/guards.h"

namespace corvane::store {

// Written as pg_get_functiondef and pg_get_triggerdef print them; functions before the triggers
// that call them.
std::span<const Guard> postgres_guards() {
  // Built once, on the first call. refuse raises its trigger's first argument through '%', so the
  // message is printed as given. Row triggers do not fire on TRUNCATE, so each table also has a
  // statement-level twin. signed_visits_are_locked fires only when the old status is signed, so
  // the update that signs a draft still passes. An audit row about a signed visit gets in only
  // when its action is one allowed after signing, or when it is the sign row itself: by the
  // signer, at the signed time, and the visit's first. Any change of a character makes
  // guard_problems report the guard as differing.
  static const std::vector<Guard> guards = {
      {"refuse", "",
       "CREATE OR REPLACE FUNCTION public.refuse()\n"
       " RETURNS trigger\n"
       " LANGUAGE plpgsql\n"
       "AS $function$\n"
       "BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END $function$\n"},
      {"refuse_revision_of_signed_visit", "",
       "CREATE OR REPLACE FUNCTION public.refuse_revision_of_signed_visit()\n"
       " RETURNS trigger\n"
       " LANGUAGE plpgsql\n"
       "AS $function$\n"
       "BEGIN\n"
       "  IF (SELECT status FROM visits WHERE id = NEW.visit_id) = 'signed' THEN\n"
       "    RAISE EXCEPTION 'a signed visit takes no new revision';\n"
       "  END IF;\n"
       "  RETURN NEW;\n"
       "END $function$\n"},
      {"refuse_history_of_signed_visit", "",
       "CREATE OR REPLACE FUNCTION public.refuse_history_of_signed_visit()\n"
       " RETURNS trigger\n"
       " LANGUAGE plpgsql\n"
       "AS $function$\n"
       "BEGIN\n"
       "  IF NEW.action NOT IN (" +
           sql_list_after_signing() +
           ") AND EXISTS (\n"
           "    SELECT 1 FROM visits v WHERE v.id = NEW.visit_id AND v.status = 'signed'\n"
           "      AND NOT (NEW.action = " +
           sql_literal(AuditAction::sign) +
           " AND NEW.doctor_id = v.signed_by AND NEW.at = v.signed_at\n"
           "               AND NOT EXISTS (SELECT 1 FROM audit a WHERE a.visit_id = v.id AND a.action = " +
           sql_literal(AuditAction::sign) +
           "))) THEN\n"
           "    RAISE EXCEPTION 'a signed visit takes no new history';\n"
           "  END IF;\n"
           "  RETURN NEW;\n"
           "END $function$\n"},
      {"refuse_addendum_of_open_visit", "",
       "CREATE OR REPLACE FUNCTION public.refuse_addendum_of_open_visit()\n"
       " RETURNS trigger\n"
       " LANGUAGE plpgsql\n"
       "AS $function$\n"
       "BEGIN\n"
       "  IF (SELECT status FROM visits WHERE id = NEW.visit_id) IS DISTINCT FROM 'signed' THEN\n"
       "    RAISE EXCEPTION 'only a signed visit takes an addendum';\n"
       "  END IF;\n"
       "  RETURN NEW;\n"
       "END $function$\n"},
      {"signed_visits_are_locked", "visits",
       "CREATE TRIGGER signed_visits_are_locked BEFORE UPDATE ON public.visits FOR EACH ROW WHEN "
       "((old.status = 'signed'::text)) EXECUTE FUNCTION refuse('a signed visit cannot change')"},
      {"visits_are_kept", "visits",
       "CREATE TRIGGER visits_are_kept BEFORE DELETE ON public.visits FOR EACH ROW EXECUTE FUNCTION "
       "refuse('visits are never deleted')"},
      {"visits_are_kept_whole", "visits",
       "CREATE TRIGGER visits_are_kept_whole BEFORE TRUNCATE ON public.visits FOR EACH STATEMENT EXECUTE FUNCTION "
       "refuse('visits are never deleted')"},
      {"revisions_append_only", "revisions",
       "CREATE TRIGGER revisions_append_only BEFORE DELETE OR UPDATE ON public.revisions FOR EACH ROW EXECUTE FUNCTION "
       "refuse('revisions are append-only')"},
      {"revisions_kept_whole", "revisions",
       "CREATE TRIGGER revisions_kept_whole BEFORE TRUNCATE ON public.revisions FOR EACH STATEMENT EXECUTE FUNCTION "
       "refuse('revisions are append-only')"},
      {"audit_append_only", "audit",
       "CREATE TRIGGER audit_append_only BEFORE DELETE OR UPDATE ON public.audit FOR EACH ROW EXECUTE FUNCTION "
       "refuse('the audit log is append-only')"},
      {"audit_kept_whole", "audit",
       "CREATE TRIGGER audit_kept_whole BEFORE TRUNCATE ON public.audit FOR EACH STATEMENT EXECUTE FUNCTION "
       "refuse('the audit log is append-only')"},
      {"access_log_append_only", "access_log",
       "CREATE TRIGGER access_log_append_only BEFORE DELETE OR UPDATE ON public.access_log FOR EACH ROW EXECUTE "
       "FUNCTION refuse('the access log is append-only')"},
      {"access_log_kept_whole", "access_log",
       "CREATE TRIGGER access_log_kept_whole BEFORE TRUNCATE ON public.access_log FOR EACH STATEMENT EXECUTE FUNCTION "
       "refuse('the access log is append-only')"},
      {"signed_visits_take_no_revision", "revisions",
       "CREATE TRIGGER signed_visits_take_no_revision BEFORE INSERT ON public.revisions FOR EACH ROW EXECUTE FUNCTION "
       "refuse_revision_of_signed_visit()"},
      {"signed_visits_take_no_history", "audit",
       "CREATE TRIGGER signed_visits_take_no_history BEFORE INSERT ON public.audit FOR EACH ROW EXECUTE FUNCTION "
       "refuse_history_of_signed_visit()"},
      {"addenda_append_only", "addenda",
       "CREATE TRIGGER addenda_append_only BEFORE DELETE OR UPDATE ON public.addenda FOR EACH ROW EXECUTE FUNCTION "
       "refuse('addenda are append-only')"},
      {"addenda_kept_whole", "addenda",
       "CREATE TRIGGER addenda_kept_whole BEFORE TRUNCATE ON public.addenda FOR EACH STATEMENT EXECUTE FUNCTION "
       "refuse('addenda are append-only')"},
      {"only_signed_visits_take_addenda", "addenda",
       "CREATE TRIGGER only_signed_visits_take_addenda BEFORE INSERT ON public.addenda FOR EACH ROW EXECUTE FUNCTION "
       "refuse_addendum_of_open_visit()"},
  };
  // The span points into the function's static vector, which lasts until the program ends, so a
  // caller may keep it across calls.
  return guards;
}

}  // namespace corvane::store
