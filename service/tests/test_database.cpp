/*
 * Gives each test's SQLite file path to the service as its database, or, when the test-cluster
 * variable is set, a fresh PostgreSQL database on the local cluster whose port is read from the
 * cluster's state folder. database_for creates at most one database per path in each process,
 * under a mutex, and caches its URL. postgres_sql resolves the path through database_for and runs
 * one statement through run_sql. run_sql opens and closes a connection on every call and reports
 * only an error text or the first cell.
 */
#include "test_database.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace corvane::test {
namespace {

std::string cluster_url(const std::string& database) {
  // Reached only after testing_postgres has found the variable set. A missing "port" file or one
  // not starting with an integer fails the extraction and throws.
  std::ifstream in(std::filesystem::path(std::getenv("CORVANE_TEST_POSTGRES")) / "port");
  int port = 0;
  if (!(in >> port)) throw std::runtime_error("no test PostgreSQL cluster is running (postgres_cluster.sh start)");
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/" + database;
}

SqlAnswer run_sql(const std::string& url, const std::string& sql) {
  SqlAnswer answer;
  PGconn* db = PQconnectdb(url.c_str());
  if (PQstatus(db) != CONNECTION_OK) {
    answer.error = PQerrorMessage(db);
    PQfinish(db);
    return answer;
  }
  // The no-op processor drops server notices, so they do not reach libpq's default printer on
  // stderr.
  PQsetNoticeProcessor(
      db, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(db, sql.c_str());
  const auto status = PQresultStatus(result);
  // Statements that return no rows and queries that do are both treated as success.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    answer.error = PQresultErrorMessage(result);
    // The fallback keeps error non-empty, so a caller testing error.empty() still sees the
    // failure.
    if (answer.error.empty()) answer.error = "failed";
  } else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0 &&
             !PQgetisnull(result, 0, 0)) {
    // Only the first cell is read. No rows, no columns or a NULL leave first as nullopt.
    answer.first = PQgetvalue(result, 0, 0);
  }
  PQclear(result);
  PQfinish(db);
  return answer;
}

}  // namespace

bool testing_postgres() {
  const char* state = std::getenv("CORVANE_TEST_POSTGRES");
  // A variable that is set but empty counts as not testing PostgreSQL.
  return state && *state;
}

std::string database_for(const std::filesystem::path& file) {
  if (!testing_postgres()) return file.string();
  static std::mutex mutex;
  // Keyed by path, so repeated calls for one file reach the same database instead of creating
  // another empty one.
  static std::map<std::filesystem::path, std::string> made;
  static std::atomic<int> counter{0};
  std::lock_guard lock(mutex);
  const auto found = made.find(file);
  if (found != made.end()) return found->second;
  // The process id keeps names apart across test processes sharing one cluster, and the counter
  // keeps them apart within one process. The third database in process 4242 is
  // corvane_test_4242_3.
  const std::string name = "corvane_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  // The statement runs in the "postgres" database because the new one does not exist yet. The name
  // is unquoted and holds only lowercase letters, digits and underscores.
  const SqlAnswer created = run_sql(cluster_url("postgres"), "CREATE DATABASE " + name);
  if (!created.error.empty()) throw std::runtime_error("cannot create a test database: " + created.error);
  // The file's path rides along as the application name, so the service's command line still
  // names it, as it does for a SQLite file.
  return made.emplace(file, cluster_url(name) + "?application_name=" + file.string()).first->second;
}

SqlAnswer postgres_sql(const std::filesystem::path& file, const std::string& sql) {
  // Opens a new connection on each call, creating the file's database first if this process has
  // not yet made it.
  return run_sql(database_for(file), sql);
}

}  // namespace corvane::test
