#pragma once
// The PostgreSQL engine, through libpq. Statements are sent with their parameters apart from the
// SQL text, every value as text that the server types by its use; ?N and ? become $N. Each
// connection prepares a statement the first time it runs it and keeps it, so the server plans it
// once rather than on every request; a statement holding plan_each_run is planned for its values
// each time. Writers are not serialised as in SQLite: rows are locked where they change, and a
// clinic's chains take an advisory lock held to the end of the transaction, so several service
// processes can share one database without forking a chain.
//
// A transaction's BEGIN, and the statements deferred inside it, wait on the connection and go to
// the server in one pipeline with the next statement or the COMMIT: a logged read then costs two
// round trips, not six.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/database.h"

struct pg_conn;
struct pg_result;

namespace corvane::store {

extern const Dialect postgres_dialect;

// In a statement whose best plan depends on its values (a search that a common piece answers
// from the newest rows and a rare one from its index entry).
constexpr std::string_view plan_each_run = "/* planned for its values */";

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  const Dialect& dialect() const override { return postgres_dialect; }
  std::unique_ptr<Cursor> prepare(std::string_view sql) override;
  void exec(const std::string& sql) override;
  int changes() const override { return changes_; }
  bool in_transaction() const override;
  void begin(Durability durability) override;
  void commit() override;
  void rollback() override;
  bool broken() const override;
  void reused() override;

  using Parameters = std::vector<std::optional<std::string>>;

  // Sends one statement with its parameters (after the statements waiting, in one pipeline), or,
  // without them, one or more statements that take none. The first statement after the connection
  // came back from idle is sent again on a new link when the old one turns out to be gone and what
  // was sent writes nothing by itself.
  pg_result* send(const std::string& sql, const Parameters* params = nullptr);
  // Inside a transaction, keeps a statement to send with the next one; outside, runs it now.
  void defer(const std::string& sql, const Parameters& params);
  pg_conn* handle() const { return db_; }
  void set_changes(int changes) { changes_ = changes; }

 private:
  struct Waiting {
    std::string sql;
    Parameters params;
  };

  // Sends the waiting statements as one pipeline and empties the queue. An error of a statement
  // before the last is thrown; the last statement's result is handed back for its caller to check.
  pg_result* send_waiting();
  pg_result* send_pipeline(const std::vector<Waiting>& statements);
  // The statement of this connection's prepared name for it, made on first use.
  pg_result* run_prepared(const std::string& sql, const std::vector<const char*>& params);
  // Whether a statement is planned once and kept, under a name of this connection's.
  static bool kept_prepared(const std::string& sql);
  std::string new_statement_name();

  pg_conn* db_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // SQL to statement name
  int statements_named_ = 0;
  std::vector<Waiting> waiting_;
  int changes_ = 0;
  bool may_reconnect_ = false;
};

// The SQL with each ?N written $N and each bare ? numbered after the highest number before it,
// as SQLite numbers them; text inside quotes is left alone.
std::string postgres_placeholders(std::string_view sql);

}  // namespace corvane::store
