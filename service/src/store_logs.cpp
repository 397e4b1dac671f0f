#include "store.h"

namespace corvane::service {

void record_audit(Connection& db, Id doctor_id, std::optional<Id> visit_id, std::string_view action,
                  std::string_view detail, UnixSeconds now) {
  Statement(db, "INSERT INTO audit (at, doctor_id, visit_id, action, detail) VALUES (?, ?, ?, ?, ?)", now, doctor_id,
            visit_id, action, detail)
      .run();
}

namespace {

// Lets one write skip the disk flush at commit, and puts it back however the write ends.
class UnflushedWrite {
 public:
  explicit UnflushedWrite(Connection& db) : db_(db) { db_.exec("PRAGMA synchronous = NORMAL"); }
  ~UnflushedWrite() {
    try {
      db_.exec("PRAGMA synchronous = FULL");
    } catch (const std::exception&) {
      // A connection that cannot be set back is broken anyway; its next statement fails too.
    }
  }
  UnflushedWrite(const UnflushedWrite&) = delete;
  UnflushedWrite& operator=(const UnflushedWrite&) = delete;

 private:
  Connection& db_;
};

}  // namespace

void record_access(Connection& db, const AccessEntry& entry) {
  // Every search and record read lands here, and a flush per read would make reads wait on the
  // disk. Unflushed, an entry still survives a crash of the service (it is in the WAL), and the
  // next record write flushes it; only a power cut can drop the last few.
  const UnflushedWrite unflushed(db);
  Statement(db,
            "INSERT INTO access_log (at, doctor_id, address, method, path, status, what) VALUES (?, ?, ?, ?, ?, ?, ?)",
            entry.at, entry.doctor_id, entry.address, entry.method, entry.path, entry.status, entry.what)
      .run();
}

}  // namespace corvane::service
