#include "store/postgres/postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::store {
namespace {

struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// How long a statement waits on a lock another transaction holds (a row, a chain's turn) before
// it gives up; past it the request is answered as busy rather than held for as long as the other
// transaction lasts.
constexpr const char* lock_wait = "-c lock_timeout=5s";
constexpr std::string_view lock_not_available = "55P03";

[[noreturn]] void fail(pg_conn* db, const std::string& what, const PGresult* result = nullptr) {
  const char* message = result ? PQresultErrorMessage(result) : nullptr;
  if (!message || !*message) message = PQerrorMessage(db);
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state && state == lock_not_available) throw PoolBusy("postgresql " + what + ": " + text);
  throw std::runtime_error("postgresql " + what + ": " + text);
}

Result checked(pg_conn* db, PGresult* raw, const std::string& what) {
  Result result(raw);
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(db, what, result.get());
  return result;
}

class PostgresCursor final : public Cursor {
 public:
  PostgresCursor(PostgresConnection& connection, std::string_view sql)
      : connection_(connection), sql_(postgres_placeholders(sql)) {}

  void bind_integer(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
  void bind_text(int index, std::string_view value) override { slot(index) = std::string(value); }
  void bind_null(int index) override { slot(index) = std::nullopt; }

  bool step() override {
    if (!result_) run();
    return ++row_ < PQntuples(result_.get());
  }
  void defer() override { connection_.defer(sql_, params_); }

  int column(std::string_view name) const override {
    const int found = result_ ? PQfnumber(result_.get(), std::string(name).c_str()) : -1;
    if (found < 0) throw std::logic_error("no column named " + std::string(name));
    return found;
  }
  bool is_null(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }
  std::int64_t integer(int column) const override {
    if (is_null(column)) return 0;
    return std::stoll(PQgetvalue(result_.get(), row_, column));
  }
  std::string text(int column) const override {
    return std::string(PQgetvalue(result_.get(), row_, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
  }

 private:
  std::optional<std::string>& slot(int index) {
    if (index < 1) throw std::logic_error("parameters are numbered from 1");
    if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
    return params_[static_cast<std::size_t>(index - 1)];
  }

  void run() {
    PGresult* raw = connection_.send(sql_, &params_);
    result_ = checked(connection_.handle(), raw, "query");
    const char* affected = PQcmdTuples(result_.get());
    connection_.set_changes(*affected ? std::stoi(affected) : 0);
  }

  PostgresConnection& connection_;
  std::string sql_;
  PostgresConnection::Parameters params_;
  Result result_;
  int row_ = -1;
};

// Whether a statement, should the server have run it before the link broke, changed nothing:
// the start of a transaction, or a read (the service writes its SQL keywords in capitals).
bool writes_nothing(std::string_view sql) { return sql.starts_with("BEGIN") || sql.starts_with("SELECT"); }

std::vector<const char*> values_of(const PostgresConnection::Parameters& params) {
  std::vector<const char*> values;
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  return values;
}

}  // namespace

std::string postgres_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int highest = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    std::size_t end = i + 1;
    while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
    const int number = end > i + 1 ? std::stoi(std::string(sql.substr(i + 1, end - i - 1))) : highest + 1;
    highest = std::max(highest, number);
    out += '$';
    out += std::to_string(number);
    i = end - 1;
  }
  return out;
}

PostgresConnection::PostgresConnection(const std::string& url) {
  // The encoding and the lock wait go with the connection's settings rather than a SET, so a
  // reconnection keeps them. Options the URL gives itself come later and win.
  const char* const keys[] = {"options", "dbname", "client_encoding", nullptr};
  const char* const values[] = {lock_wait, url.c_str(), "UTF8", nullptr};
  db_ = PQconnectdbParams(keys, values, 1);
  if (!db_ || PQstatus(db_) != CONNECTION_OK) {
    std::string message = db_ ? PQerrorMessage(db_) : "out of memory";
    PQfinish(db_);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw std::runtime_error("cannot open database " + url + ": " + message);
  }
  // Notices (a table that already exists, and the like) are the operator's, not the service's.
  PQsetNoticeProcessor(
      db_, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(db_); }

std::unique_ptr<Cursor> PostgresConnection::prepare(std::string_view sql) {
  return std::make_unique<PostgresCursor>(*this, sql);
}

PGresult* PostgresConnection::send(const std::string& sql, const Parameters* params) {
  if (params && !waiting_.empty()) {
    waiting_.push_back({sql, *params});
    return send_waiting();
  }
  if (!waiting_.empty()) checked(db_, send_waiting(), "query");
  const auto once = [&] {
    if (!params) return PQexec(db_, sql.c_str());
    const auto values = values_of(*params);
    if (kept_prepared(sql)) return run_prepared(sql, values);
    return PQexecParams(db_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  };
  const bool may_reconnect = std::exchange(may_reconnect_, false);
  PGresult* result = once();
  if (!may_reconnect || !broken() || !writes_nothing(sql)) return result;
  PQclear(result);
  PQreset(db_);
  prepared_.clear();
  if (broken()) return nullptr;
  return once();
}

void PostgresConnection::defer(const std::string& sql, const Parameters& params) {
  if (!in_transaction()) {
    checked(db_, send(sql, &params), "query");
    return;
  }
  waiting_.push_back({sql, params});
}

PGresult* PostgresConnection::send_waiting() {
  const std::vector<Waiting> statements = std::exchange(waiting_, {});
  // Nothing is kept when the link broke before the COMMIT: the server rolled back what it had.
  const bool resendable =
      std::ranges::all_of(statements, [](const Waiting& w) { return writes_nothing(w.sql); }) ||
      (statements.front().sql.starts_with("BEGIN") &&
       std::ranges::none_of(statements, [](const Waiting& w) { return w.sql.starts_with("COMMIT"); }));
  const bool may_reconnect = std::exchange(may_reconnect_, false);
  PGresult* result = send_pipeline(statements);
  if (!may_reconnect || !broken() || !resendable) return result;
  PQclear(result);
  PQreset(db_);
  prepared_.clear();
  if (broken()) return nullptr;
  return send_pipeline(statements);
}

PGresult* PostgresConnection::send_pipeline(const std::vector<Waiting>& statements) {
  if (!PQenterPipelineMode(db_)) return nullptr;
  // What each command sent answers: the statement it is for, and whether it prepares that statement
  // under its name rather than runs it.
  struct Sent {
    std::size_t statement;
    bool prepares;
  };
  std::vector<Sent> sent;
  bool sending = true;
  for (std::size_t i = 0; i < statements.size() && sending; ++i) {
    const Waiting& statement = statements[i];
    const auto values = values_of(statement.params);
    const int count = static_cast<int>(values.size());
    // Those without parameters (BEGIN, COMMIT) cost little to parse each time.
    if (statement.params.empty() || !kept_prepared(statement.sql)) {
      sending = PQsendQueryParams(db_, statement.sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
      sent.push_back({i, false});
      continue;
    }
    auto found = prepared_.find(statement.sql);
    if (found == prepared_.end()) {
      found = prepared_.emplace(statement.sql, new_statement_name()).first;
      sending = PQsendPrepare(db_, found->second.c_str(), statement.sql.c_str(), 0, nullptr);
      sent.push_back({i, true});
    }
    sending = sending && PQsendQueryPrepared(db_, found->second.c_str(), count, values.data(), nullptr, nullptr, 0);
    sent.push_back({i, false});
  }
  sending = sending && PQpipelineSync(db_);

  std::vector<Result> results(statements.size());
  for (const Sent& command : sent) {
    Result result(sending && !broken() ? PQgetResult(db_) : nullptr);
    if (result) {
      while (PGresult* end = PQgetResult(db_)) PQclear(end);
    }
    const bool done = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    if (command.prepares) {
      if (!done) prepared_.erase(statements[command.statement].sql);
    } else {
      results[command.statement] = std::move(result);
    }
  }
  if (sending && !broken()) PQclear(PQgetResult(db_));  // the pipeline's end
  PQexitPipelineMode(db_);

  for (std::size_t i = 0; i + 1 < results.size(); ++i) {
    if (!results[i] || PQresultStatus(results[i].get()) == PGRES_PIPELINE_ABORTED) continue;
    checked(db_, results[i].release(), "query");
  }
  return results.back().release();
}

PGresult* PostgresConnection::run_prepared(const std::string& sql, const std::vector<const char*>& params) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    const std::string name = new_statement_name();
    PGresult* made = PQprepare(db_, name.c_str(), sql.c_str(), 0, nullptr);
    if (!made || PQresultStatus(made) != PGRES_COMMAND_OK) return made;
    PQclear(made);
    found = prepared_.emplace(sql, name).first;
  }
  return PQexecPrepared(db_, found->second.c_str(), static_cast<int>(params.size()), params.data(), nullptr, nullptr,
                        0);
}

bool PostgresConnection::kept_prepared(const std::string& sql) { return sql.find(plan_each_run) == std::string::npos; }

std::string PostgresConnection::new_statement_name() { return "corvane_" + std::to_string(++statements_named_); }

void PostgresConnection::exec(const std::string& sql) { checked(db_, send(sql), "exec"); }

bool PostgresConnection::in_transaction() const {
  return !waiting_.empty() || PQtransactionStatus(db_) != PQTRANS_IDLE;
}

bool PostgresConnection::broken() const { return PQstatus(db_) == CONNECTION_BAD; }

// Only a connection that lay idle outside a transaction may be quietly replaced: one in the
// middle of a transaction would lose what that transaction wrote.
void PostgresConnection::reused() { may_reconnect_ = !in_transaction(); }

void PostgresConnection::begin(Durability durability) {
  waiting_.push_back({"BEGIN", {}});
  if (durability == Durability::unflushed) waiting_.push_back({"SET LOCAL synchronous_commit = off", {}});
}

void PostgresConnection::commit() {
  // A transaction that failed part-way answers COMMIT with ROLLBACK and no error.
  const Parameters none;
  const Result result = checked(db_, send("COMMIT", waiting_.empty() ? nullptr : &none), "commit");
  if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") {
    throw std::runtime_error("postgresql commit: the transaction was rolled back");
  }
}

// A transaction whose BEGIN is still waiting never reached the server.
void PostgresConnection::rollback() {
  waiting_.clear();
  if (PQtransactionStatus(db_) != PQTRANS_IDLE) exec("ROLLBACK");
}

}  // namespace corvane::store
