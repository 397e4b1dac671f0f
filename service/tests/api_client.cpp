/*
 * Api wraps a test_http::Client with the bearer token and JSON handling. Every helper sends
 * through send, and login stores the token that later calls carry. parse_events splits a
 * server-sent-event body into events. The db_ helpers read or change the database directly,
 * through postgres_sql when testing_postgres says so, and through a fresh SQLite connection
 * otherwise.
 */
#include "api_client.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "test_database.h"

namespace corvane::test {

std::string Answer::header(const std::string& name) const { return test_http::header_value(headers, name); }

Api::Api(int port) : client_(port) {}

Answer Api::send(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                 const Headers& extra) {
  Headers headers = extra;
  // The token is added only when set, so requests before login go out without one.
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  // JSON is the default type only when there is a body and the caller named no type.
  if (body && !headers.contains("Content-Type")) headers.emplace("Content-Type", "application/json");
  const auto result = client_.send(method, path, headers, body);
  Answer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.raw = result->body;
  answer.headers = result->headers;
  // Parsing does not throw: a body that is not JSON becomes null, while raw keeps its text.
  answer.body = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.body.is_discarded()) answer.body = nullptr;
  return answer;
}

void Api::login(const std::string& code) {
  const auto answer = post("/api/login", {{"invite_code", code}});
  ASSERT_EQ(answer.status, 200) << answer.raw;
  token = answer.body.at("token").get<std::string>();
}

long long Api::create_patient(const std::string& name, const std::string& sex, const std::string& birth) {
  const auto answer = post("/api/patients", {{"name", name}, {"sex", sex}, {"birth_date", birth}});
  EXPECT_EQ(answer.status, 200) << answer.raw;
  // -1 marks a failed creation, after the EXPECT has logged it.
  return answer.status == 200 ? answer.body.at("id").get<long long>() : -1;
}

nlohmann::json Api::create_visit(long long patient_id) {
  const auto answer = post("/api/visits", {{"patient_id", patient_id}});
  EXPECT_EQ(answer.status, 200) << answer.raw;
  return answer.body;
}

// Each event must be exactly "event: NAME\ndata: JSON" followed by a blank line: "event:
// delta\ndata: {\"t\":1}\n\n" gives name "delta" and data {"t":1}.
std::vector<Event> parse_events(const std::string& body) {
  std::vector<Event> events;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto end = body.find("\n\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last event: " << body.substr(at);
      break;
    }
    const std::string block = body.substr(at, end - at);
    at = end + 2;
    const auto newline = block.find('\n');
    // Rejects a block with no newline, a wrong prefix on either line, or a third line.
    if (newline == std::string::npos || block.rfind("event: ", 0) != 0 ||
        block.compare(newline + 1, 6, "data: ") != 0 || block.find('\n', newline + 1) != std::string::npos) {
      // A malformed block is reported and skipped, and parsing goes on with the next one.
      ADD_FAILURE() << "malformed event block: " << block;
      continue;
    }
    // 7 skips "event: " on the first line, and newline + 7 skips the newline and "data: ".
    Event event{block.substr(7, newline - 7), nlohmann::json::parse(block.substr(newline + 7), nullptr, false)};
    // Data that is not JSON is reported yet kept, so the event count still matches the body.
    if (event.data.is_discarded()) ADD_FAILURE() << "event data is not JSON: " << block;
    events.push_back(std::move(event));
  }
  return events;
}

std::vector<Event> generate(Api& api, long long visit_id, const std::string& notes, const nlohmann::json& answers,
                            const nlohmann::json& current_draft) {
  const nlohmann::json body = {{"notes", notes}, {"answers", answers}, {"current_draft", current_draft}};
  const auto answer = api.send("POST", "/api/visits/" + std::to_string(visit_id) + "/generate", body.dump());
  EXPECT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(answer.header("Content-Type"), "text/event-stream; charset=utf-8");
  // A failed request gives no events, after the checks above have logged why.
  return answer.status == 200 ? parse_events(answer.raw) : std::vector<Event>{};
}

namespace {

template <class Read>
void query(const std::filesystem::path& path, const std::string& sql, Read read) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Waits up to five seconds while the service holds a lock, instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  // Only the first row is read; a query that returns no row counts as a failure.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    read(stmt);
  } else {
    ADD_FAILURE() << "query failed: " << sql << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace

long long db_integer(const std::filesystem::path& db, const std::string& sql) {
  if (testing_postgres()) {
    const SqlAnswer answer = postgres_sql(db, sql);
    EXPECT_EQ(answer.error, "") << sql;
    // The first value as text, or -1 when no row came.
    return answer.first ? std::stoll(*answer.first) : -1;
  }
  long long value = -1;
  query(db, sql, [&](sqlite3_stmt* stmt) { value = sqlite3_column_int64(stmt, 0); });
  return value;
}

std::string db_text(const std::filesystem::path& db, const std::string& sql) {
  if (testing_postgres()) {
    const SqlAnswer answer = postgres_sql(db, sql);
    EXPECT_EQ(answer.error, "") << sql;
    return answer.first.value_or("");
  }
  std::string value;
  query(db, sql, [&](sqlite3_stmt* stmt) {
    // A NULL value leaves the result empty.
    if (const auto* text = sqlite3_column_text(stmt, 0)) value = reinterpret_cast<const char*>(text);
  });
  return value;
}

std::string db_exec(const std::filesystem::path& path, const std::string& sql) {
  if (testing_postgres()) return postgres_sql(path, sql).error;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  // sqlite3_exec runs every statement in sql and reports the first error.
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  // Empty when the statements succeeded, otherwise the database's error message.
  return message;
}

}  // namespace corvane::test
