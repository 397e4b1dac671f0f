#include "store/sqlite/sqlite.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace corvane::store {
namespace {

// A lock another process held past the busy wait is a busy service, as on PostgreSQL.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  const std::string message = "sqlite " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
  if (db && sqlite3_errcode(db) == SQLITE_BUSY) throw PoolBusy(message);
  throw std::runtime_error(message);
}

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      fail(db, "prepare");
    }
  }
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }
  SqliteCursor(const SqliteCursor&) = delete;
  SqliteCursor& operator=(const SqliteCursor&) = delete;

  void bind_integer(int index, std::int64_t value) override {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  }
  void bind_text(int index, std::string_view value) override {
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
      fail(db_, "bind");
    }
  }
  void bind_null(int index) override {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  }

  bool step() override {
    switch (sqlite3_step(stmt_)) {
      case SQLITE_ROW:
        return true;
      case SQLITE_DONE:
        return false;
      default:
        fail(db_, "step");
    }
  }
  // A statement here costs no round trip.
  void defer() override {
    while (step()) {}
  }

  int column(std::string_view name) const override {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
      if (name == sqlite3_column_name(stmt_, i)) return i;
    }
    throw std::logic_error("no column named " + std::string(name));
  }
  bool is_null(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const override {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

constexpr auto busy_wait = std::chrono::seconds(10);

// Writers to one file in this process take turns here, woken the moment the writer before them
// ends, rather than in SQLite's busy handler, which sleeps 1 to 100 ms between tries and under a
// burst of requests (each one writes its access-log row) leaves the file idle most of the time.
// Other processes on the same file still meet the busy handler.
std::timed_mutex& writers_of(const std::string& path) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::timed_mutex>> registry;
  std::lock_guard lock(registry_lock);
  auto& turn = registry[path];
  if (!turn) turn = std::make_unique<std::timed_mutex>();
  return *turn;
}

// SQLite counts every allocation under one process-wide mutex unless told not to; with many
// request threads refilling their page caches at once that mutex was where they queued.
void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, Open mode) : writing_(writers_of(path), std::defer_lock) {
  configure_sqlite_once();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (mode == Open::create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    throw std::runtime_error(message);
  }
  sqlite3_busy_timeout(db_, static_cast<int>(std::chrono::milliseconds(busy_wait).count()));
  // WAL lets readers run beside the writer; FULL makes every commit durable before it returns,
  // so a signed visit that was acknowledged survives a crash or a power cut.
  exec("PRAGMA journal_mode = WAL");
  exec("PRAGMA synchronous = FULL");
  exec("PRAGMA foreign_keys = ON");
}

SqliteConnection::~SqliteConnection() { sqlite3_close(db_); }

std::unique_ptr<Cursor> SqliteConnection::prepare(std::string_view sql) {
  return std::make_unique<SqliteCursor>(db_, sql);
}

void SqliteConnection::exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, "exec");
}

int SqliteConnection::changes() const { return sqlite3_changes(db_); }

bool SqliteConnection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void SqliteConnection::begin(Durability durability) {
  if (!writing_.try_lock_for(busy_wait)) throw PoolBusy("sqlite: database is locked");
  try {
    // The setting belongs to the connection, so it is changed outside the transaction and put
    // back when the transaction ends.
    if (durability == Durability::unflushed) {
      unflushed_ = true;
      exec("PRAGMA synchronous = NORMAL");
    }
    exec("BEGIN IMMEDIATE");
  } catch (...) {
    end_transaction({});
    throw;
  }
}

void SqliteConnection::commit() { end_transaction("COMMIT"); }

void SqliteConnection::rollback() { end_transaction("ROLLBACK"); }

void SqliteConnection::end_transaction(const std::string& sql) {
  struct Restore {
    SqliteConnection& connection;
    ~Restore() {
      if (!connection.in_transaction() && connection.writing_.owns_lock()) connection.writing_.unlock();
      if (!connection.unflushed_) return;
      connection.unflushed_ = false;
      try {
        connection.exec("PRAGMA synchronous = FULL");
      } catch (const std::exception&) {
        // A connection that cannot be set back is broken anyway; its next statement fails too.
      }
    }
  } restore{*this};
  if (!sql.empty()) exec(sql);
}

}  // namespace corvane::store
