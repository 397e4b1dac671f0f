#include "store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "store/sqlite/sqlite.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;

// Small steps with a pause between them leave the disk and the CPU to the service's writers.
constexpr int pages_per_step = 256;
constexpr auto pause_between_steps = std::chrono::milliseconds(2);

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Copies the source into a new database file; returns the number of pages copied.
int copy_database(SqliteConnection& source, const fs::path& to) {
  sqlite3* opened = nullptr;
  const int opened_rc = sqlite3_open_v2(to.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::unique_ptr<sqlite3, CloseDatabase> destination(opened);
  if (opened_rc != SQLITE_OK) {
    throw std::runtime_error("cannot create " + to.string() + ": " +
                             (opened ? sqlite3_errmsg(opened) : std::string("out of memory")));
  }
  // A read transaction held across the whole copy pins one state of the (WAL) database: writers
  // go on, the copy is the database as it stood at this moment, and their commits never make the
  // copy start over.
  source.exec("BEGIN");
  Statement(source, "SELECT count(*) FROM sqlite_schema").run();

  sqlite3_backup* backup = sqlite3_backup_init(destination.get(), "main", source.handle(), "main");
  if (!backup) throw std::runtime_error(std::string("cannot start the backup: ") + sqlite3_errmsg(destination.get()));
  int rc = SQLITE_OK;
  while ((rc = sqlite3_backup_step(backup, pages_per_step)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    std::this_thread::sleep_for(pause_between_steps);
  }
  const int pages = sqlite3_backup_pagecount(backup);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("the backup failed: ") + sqlite3_errstr(rc));
  source.exec("COMMIT");
  return pages;
}

// Makes a rename in the folder survive a power cut.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int back_up_database(const std::string& where, const fs::path& to) {
  if (fs::exists(to)) throw std::runtime_error(to.string() + " already exists; give a new file name");
  if (is_postgres_url(where)) {
    throw std::runtime_error("backup copies a SQLite database file; back up PostgreSQL with pg_basebackup or pg_dump");
  }
  fs::path partial = to;
  partial += ".partial";
  try {
    SqliteConnection source(where, Open::existing);
    fs::remove(partial);
    const int pages = copy_database(source, partial);
    fs::rename(partial, to);
    sync_folder(to.parent_path());
    return pages;
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

}  // namespace corvane::store
