#pragma once
// The storage engine as the store sees it: a connection that prepares statements, runs SQL and
// brackets transactions, and statements that bind by index and read columns by name. Queries are
// written once with ?N or ? placeholders; each engine turns them into its own dialect.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::store {

// The database did not serve in time: no connection came back within the pool's wait, or a lock
// another writer held outlasted the engine's lock wait. The service is busy, not broken; the
// request is answered 503 and may be tried again.
struct PoolBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One prepared statement inside an engine.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void bind_integer(int index, std::int64_t value) = 0;
  virtual void bind_text(int index, std::string_view value) = 0;
  virtual void bind_null(int index) = 0;
  // Advances to the next row; false once the statement is done.
  virtual bool step() = 0;
  // Runs a statement whose rows and count nothing reads. Inside a transaction the engine may hold
  // it back and send it along with the next statement or the commit, saving a round trip to the
  // server; an error it meets then surfaces there.
  virtual void defer() = 0;
  // The position of a column of the current result; throws when there is none by that name.
  virtual int column(std::string_view name) const = 0;
  virtual bool is_null(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  // The value as text: integers in decimal, NULL as empty.
  virtual std::string text(int column) const = 0;
};

// How hard a transaction's commit waits for the disk.
enum class Durability {
  flushed,    // acknowledged only once it survives a power cut
  unflushed,  // survives a crash of the service, may lose the last moments to a power cut
};

struct Dialect;

class Connection {
 public:
  virtual ~Connection() = default;

  // What differs between the engines, for the store to read rather than ask which engine it has.
  virtual const Dialect& dialect() const = 0;

  virtual std::unique_ptr<Cursor> prepare(std::string_view sql) = 0;
  // Runs one or more statements that take no parameters.
  virtual void exec(const std::string& sql) = 0;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  virtual int changes() const = 0;
  virtual bool in_transaction() const = 0;
  virtual void begin(Durability durability) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // The link to the database server is gone for good (it restarted, say): the pool drops the
  // connection instead of keeping it.
  virtual bool broken() const = 0;
  // Called as the pool hands the connection out again after it lay idle. The server may have
  // dropped it meanwhile, which only the next statement finds out; the engine may then reconnect
  // and send that first statement once more, as nothing was written on it yet.
  virtual void reused() = 0;
};

// Opens a database: a postgresql:// (or postgres://) URL opens PostgreSQL, anything else is the
// path of a SQLite file. existing: a missing SQLite file is an error instead of a new database.
enum class Open { create, existing };
std::unique_ptr<Connection> open_database(const std::string& where, Open mode = Open::create);
bool is_postgres_url(std::string_view where);

class Statement {
 public:
  Statement(Connection& connection, std::string_view sql) : cursor_(connection.prepare(sql)) {}
  template <class... Args>
  Statement(Connection& connection, std::string_view sql, const Args&... args) : Statement(connection, sql) {
    int index = 0;
    (bind(++index, args), ...);
  }

  void bind(int index, std::int64_t value) { cursor_->bind_integer(index, value); }
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, std::string_view value) { cursor_->bind_text(index, value); }
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, std::nullopt_t) { cursor_->bind_null(index); }
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) bind(index, *value);
    else bind(index, std::nullopt);
  }

  bool step() { return cursor_->step(); }
  // Runs a statement to its end, for those that return no rows.
  void run() {
    while (step()) {}
  }
  // Runs it, perhaps only with the next statement or the commit (Cursor::defer).
  void defer() { cursor_->defer(); }

  std::int64_t integer(std::string_view column) const { return cursor_->integer(cursor_->column(column)); }
  std::string text(std::string_view column) const { return cursor_->text(cursor_->column(column)); }
  bool is_null(std::string_view column) const { return cursor_->is_null(cursor_->column(column)); }
  std::optional<std::int64_t> optional_integer(std::string_view column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
  }
  std::optional<std::string> optional_text(std::string_view column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
  }

 private:
  std::unique_ptr<Cursor> cursor_;
};

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection, Durability durability = Durability::flushed) : connection_(connection) {
    connection_.begin(durability);
  }
  ~Transaction() {
    if (done_) return;
    try {
      connection_.rollback();
    } catch (const std::exception&) {
      // The engine has already rolled back when a statement failed hard; nothing is left to undo.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit() {
    connection_.commit();
    done_ = true;
  }

 private:
  Connection& connection_;
  bool done_ = false;
};

}  // namespace corvane::store
