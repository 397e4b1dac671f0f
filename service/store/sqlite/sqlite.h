#pragma once
// The SQLite engine: a connection with the service's pragmas, where BEGIN IMMEDIATE takes the
// write lock at once, so two writers never deadlock upgrading a read and every chain append is
// already serialised.
#include <mutex>
#include <string>

#include "store/database.h"

struct sqlite3;

namespace corvane::store {

extern const Dialect sqlite_dialect;

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path, Open mode = Open::create);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  const Dialect& dialect() const override { return sqlite_dialect; }
  std::unique_ptr<Cursor> prepare(std::string_view sql) override;
  void exec(const std::string& sql) override;
  int changes() const override;
  bool in_transaction() const override;
  void begin(Durability durability) override;
  void commit() override;
  void rollback() override;
  // A file has no link to lose.
  bool broken() const override { return false; }
  void reused() override {}

  sqlite3* handle() const { return db_; }

 private:
  // Ends the transaction with `sql` (nothing when it never began), then, however that went, gives
  // back this process's turn to write and puts back full flushing after an unflushed transaction.
  void end_transaction(const std::string& sql);

  sqlite3* db_ = nullptr;
  bool unflushed_ = false;
  // This process's turn to write to the file, held from BEGIN to COMMIT or ROLLBACK.
  std::unique_lock<std::timed_mutex> writing_;
};

}  // namespace corvane::store
