/*
 * Checks a store database without changing it and gathers its findings into one VerifyReport
 * instead of stopping at the first; only the schema check throws. verify_database runs the checks
 * in a fixed order inside one snapshot. The audit chain walk must come before the record check,
 * because it fills the map of latest recorded states that check_records then uses table by table.
 * The chain heads found on each run are returned, so a later run can pass them back as anchors.
 */
#include "store/verify.h"

#include <unordered_map>

#include "store/chain.h"
#include "store/dialect.h"
#include "store/guards.h"
#include "store/migrations.h"
#include "store/record_state.h"

namespace corvane::store {
namespace {

// A taken version of 0 means no schema was ever applied; a version below latest is refused before
// any other check runs.
void check_schema(Connection& db) {
  const SchemaVersion version = schema_version(db);
  if (version.taken == 0) throw std::runtime_error("this is not a Corvane record database");
  if (version.taken < version.latest) {
    throw std::runtime_error("the database is at schema " + std::to_string(version.taken) + " of " +
                             std::to_string(version.latest) +
                             "; start corvane-service serve on it once to upgrade it, then verify");
  }
}

void check_integrity(Connection& db, VerifyReport& report) {
  if (const auto damage = db.dialect().storage_damage(db)) {
    report.problems.push_back("the database file is damaged: " + *damage);
  }
}

// A nullopt clinic is the chain of access by no signed-in doctor, and a clinic id missing from
// clinic_names is shown without a name.
std::string clinic_label(const VerifyReport& report, const std::optional<std::string>& clinic_id) {
  if (!clinic_id) return "of access by no signed-in doctor";
  const auto name = report.clinic_names.find(*clinic_id);
  return "of clinic " + *clinic_id + (name == report.clinic_names.end() ? "" : " (" + name->second + ")");
}

// The latest state the audit log kept of each record row, by table and row id.
struct Recorded {
  std::string hash;
  std::string audit_row;
};
using RecordedStates = std::map<std::string, std::unordered_map<std::string, Recorded>>;

// One clinic's chain during a walk: the link the next row must follow, its row count so far, and
// whether a break was already reported, which stops further link checks on that chain.
struct Walk {
  std::string hash{chain_start};
  std::int64_t rows = 0;
  bool broken = false;
};

// Walks a chained table in id order, each row after the last row of its own clinic's chain, and
// holds each chain against its anchor when one is given. Each chain's first broken link is named;
// the walk goes on from the row's stored hash, so one changed row is one problem.
void check_chain(Connection& db, const ChainedTable& table, const std::vector<ChainHead>& anchors, VerifyReport& report,
                 RecordedStates* states) {
  const std::string name(table.name);
  const std::string columns = chained_columns(table);
  // If two anchors name the same clinic of this table, the later one is used.
  std::map<std::optional<std::string>, const ChainHead*> anchor_of;
  for (const auto& anchor : anchors) {
    if (anchor.table == name) anchor_of[anchor.clinic_id] = &anchor;
  }
  std::map<std::optional<std::string>, Walk> walks;
  std::int64_t total = 0;
  // The rows of all clinics come in one id-ordered pass; values[0] is the row id and values[1]
  // picks the clinic's walk, which is created at chain_start on the clinic's first row.
  Statement rows(db, "SELECT " + columns + ", hash FROM " + name + " ORDER BY id");
  while (rows.step()) {
    const SqlValues values = row_values(rows, columns);
    Walk& walk = walks[values[1]];
    const std::string stored = rows.text("hash");
    if (!walk.broken && stored != chained_row_hash(table, walk.hash, values)) {
      walk.broken = true;
      report.problems.push_back(name + " row " + *values[0] +
                                ": its hash does not follow from its content and the row before it in its clinic's "
                                "chain (this row was changed, or a row before it was removed or moved)");
    }
    walk.hash = stored;
    ++walk.rows;
    ++total;
    const auto anchor = anchor_of.find(values[1]);
    // An anchor is compared only at the row where the chain reaches the anchor's count: with an
    // anchor of 40 rows and hash H, the chain's 40th row must store H, whatever rows follow it.
    if (anchor != anchor_of.end() && anchor->second->rows == walk.rows && anchor->second->hash != stored) {
      report.problems.push_back(name + " chain " + clinic_label(report, values[1]) + ": rewritten: its row " +
                                *values[0] + ", the anchor's head at " + std::to_string(walk.rows) +
                                " rows, no longer hashes as the anchor says");
    }
    // Only the audit walk collects states. Audit rows come in id order, so a later row for the
    // same record replaces an earlier one and the latest state remains.
    if (states && values.back()) {
      if (const auto state = parse_record_state(*values.back())) {
        (*states)[state->table][state->id] = Recorded{state->hash, *values[0]};
      }
    }
  }
  // Only chains shorter than their anchor are reported here; longer chains were already checked at
  // the anchor's row.
  for (const auto& [clinic_id, anchor] : anchor_of) {
    const auto walk = walks.find(clinic_id);
    const std::int64_t now = walk == walks.end() ? 0 : walk->second.rows;
    if (now >= anchor->rows) continue;
    report.problems.push_back(
        name + " chain " + clinic_label(report, clinic_id) +
        (now == 0 ? ": deleted: the anchor has " + std::to_string(anchor->rows) + " rows, the database none"
                  : ": truncated: the anchor has " + std::to_string(anchor->rows) + " rows, the database " +
                        std::to_string(now)));
  }
  for (const auto& [clinic_id, walk] : walks) {
    report.heads.push_back(ChainHead{name, clinic_id, walk.rows, walk.hash});
  }
  report.chains[name] = ChainCount{total, walks.size()};
}

// Every visit that carries a signature must be signed and match its seal.
void check_seals(Connection& db, VerifyReport& report) {
  // A visit is picked if any of status, signed_at or signed_hash says it is signed, so a visit
  // whose status was reset but kept its signature fields is still caught; status is judged before
  // the seal.
  Statement visits(db, "SELECT " + std::string(sealed_visit_columns) +
                           ", signed_hash, status FROM visits "
                           "WHERE status = 'signed' OR signed_at IS NOT NULL OR signed_hash IS NOT NULL ORDER BY id");
  while (visits.step()) {
    const SqlValues values = row_values(visits, sealed_visit_columns);
    if (visits.text("status") != "signed") {
      report.problems.push_back("visits row " + *values[0] + ": it carries a signature but is no longer signed");
    } else if (visits.is_null("signed_hash") || visits.text("signed_hash") != visit_seal(values)) {
      report.problems.push_back("visits row " + *values[0] + ": its signed text or signature does not match its seal");
    } else {
      ++report.sealed_visits;
    }
  }
}

// Every addendum must match its seal.
void check_addendum_seals(Connection& db, VerifyReport& report) {
  Statement addenda(db, "SELECT " + std::string(sealed_addendum_columns) + ", seal FROM addenda ORDER BY id");
  while (addenda.step()) {
    const SqlValues values = row_values(addenda, sealed_addendum_columns);
    if (addenda.text("seal") != addendum_seal(values)) {
      report.problems.push_back("addenda row " + *values[0] + " (of visit " + *values[2] +
                                "): its text, reason, author or time does not match its seal");
    } else {
      ++report.sealed_addenda;
    }
  }
}

// Holds every row of a record table, with the rows that join it, against the latest state the
// audit log kept of it; what is left of `recorded` afterwards names rows that are gone.
void check_records(Connection& db, const RecordTable& table, std::unordered_map<std::string, Recorded> recorded,
                   VerifyReport& report) {
  // The records and each joined table are read in ascending id order, so their rows pair up in one
  // merge pass.
  const std::string name(table.name);
  Statement rows(db, "SELECT " + std::string(table.columns) + " FROM " + name + " ORDER BY id");
  // Each joined table walked beside the records, in record order.
  struct Beside {
    const JoinedTable* table;
    Statement rows;
    // Whether the cursor still stands on an unread row.
    bool left;
  };
  std::vector<Beside> beside;
  std::string joined_names;
  for (const JoinedTable& joined : table.joined) {
    const std::string key(record_key(joined));
    Statement walk(db, "SELECT " + std::string(joined.columns) + " FROM " + std::string(joined.name) + " ORDER BY " +
                           key + ", " + std::string(joined.order));
    const bool left = walk.step();
    beside.push_back(Beside{&joined, std::move(walk), left});
    // Joined tables a and b make " or its a or b" for the mismatch message.
    joined_names += (joined_names.empty() ? " or its " : " or ") + std::string(joined.name);
  }
  std::size_t checked = 0;
  while (rows.step()) {
    const SqlValues values = row_values(rows, table.columns);
    const std::int64_t id = std::stoll(*values[0]);
    JoinedRows joined_rows;
    for (auto& walk : beside) {
      auto& these = joined_rows.emplace_back();
      const std::string_view key = record_key(*walk.table);
      // Joined rows keyed below the current record belong to no record and are passed over, and
      // rows at the key are gathered. The cursor stops at the first row of a later record. This
      // works only because both sides come in the same integer order.
      while (walk.left && walk.rows.integer(key) <= id) {
        if (walk.rows.integer(key) == id) these.push_back(row_values(walk.rows, walk.table->columns));
        walk.left = walk.rows.step();
      }
    }
    // recorded is this call's own copy, so the ids left after the loop are states whose rows are
    // gone.
    const auto kept = recorded.find(*values[0]);
    if (kept == recorded.end()) {
      report.problems.push_back(name + " row " + *values[0] +
                                ": no audit row keeps its state (it was written outside the service)");
      // A row with no kept state is not counted in records.
      continue;
    }
    if (kept->second.hash != state_hash(table, values, joined_rows)) {
      report.problems.push_back(name + " row " + *values[0] + ": it no longer matches its state as audit row " +
                                kept->second.audit_row + " kept it (the row" + joined_names +
                                " changed outside the service)");
    }
    recorded.erase(kept);
    ++checked;
  }
  for (const auto& [id, kept] : recorded) {
    report.problems.push_back(name + " row " + id + ": audit row " + kept.audit_row +
                              " keeps its state, but the row is gone");
  }
  report.records[name] = checked;
}

}  // namespace

// The snapshot begins before the schema check, so every read below sees one state of the database.
VerifyReport verify_database(Connection& db, const std::vector<ChainHead>& anchors) {
  // One read transaction: the checks see one state of the database while the service writes on.
  db.exec(std::string(db.dialect().begin_snapshot));
  check_schema(db);
  VerifyReport report;
  {
    Statement clinics(db, "SELECT id, name FROM clinics");
    while (clinics.step()) report.clinic_names[clinics.text("id")] = clinics.text("name");
  }
  check_integrity(db, report);
  RecordedStates states;
  check_chain(db, audit_chain, anchors, report, &states);
  check_chain(db, access_chain, anchors, report, nullptr);
  for (const auto& anchor : anchors) {
    if (anchor.table != audit_chain.name && anchor.table != access_chain.name) {
      report.problems.push_back("the anchor names a chain this database does not keep: " + anchor.table);
    }
  }
  check_seals(db, report);
  check_addendum_seals(db, report);
  // states[...] gives an empty map to a table with no audit states, so each of that table's rows
  // is then reported as written outside the service.
  for (const RecordTable* table : record_tables)
    check_records(db, *table, std::move(states[std::string(table->name)]), report);
  // Every record table now has an entry in records, so any other states key names a table outside
  // record_tables.
  for (const auto& [table, rows] : states) {
    if (report.records.count(table) == 0) {
      report.problems.push_back("audit rows keep states of rows of " + table + ", a table that holds no record");
    }
  }
  const auto guard_faults = guard_problems(db);
  report.problems.insert(report.problems.end(), guard_faults.begin(), guard_faults.end());
  // The guards that hold are counted as all guards less the problems guard_problems reported.
  report.guards = guards_of(db).size() - guard_faults.size();
  db.exec("COMMIT");
  return report;
}

}  // namespace corvane::store
