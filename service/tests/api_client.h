#pragma once
// A small JSON client for the service under test, and a strict reader of its event streams.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.h"

namespace corvane::test {

using test_http::Headers;
using test_http::url_encoded;

struct Answer {
  int status = 0;       // 0: no answer at all
  nlohmann::json body;  // parsed JSON, or null when the body is empty or not JSON
  std::string raw;
  Headers headers;
  std::string header(const std::string& name) const;
};

class Api {
 public:
  explicit Api(int port);

  std::string token;  // sent as a bearer token when set

  Answer send(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
              const Headers& extra = {});
  Answer get(const std::string& path) { return send("GET", path); }
  Answer post(const std::string& path, const nlohmann::json& body) { return send("POST", path, body.dump()); }
  Answer post(const std::string& path) { return send("POST", path, ""); }
  Answer put(const std::string& path, const nlohmann::json& body) { return send("PUT", path, body.dump()); }

  // Signs in and keeps the token; fails the test when sign-in fails.
  void login(const std::string& code);
  long long create_patient(const std::string& name, const std::string& sex = "女", const std::string& birth = "");
  nlohmann::json create_visit(long long patient_id);

 private:
  test_http::Client client_;
};

struct Event {
  std::string name;
  nlohmann::json data;
};

// Splits an event-stream body into events. Every block must be exactly "event: NAME" and
// one "data: JSON" line; anything else fails the calling test.
std::vector<Event> parse_events(const std::string& body);

// A generation: its events, after checking the answer is a well-formed stream.
std::vector<Event> generate(Api& api, long long visit_id, const std::string& notes,
                            const nlohmann::json& answers = nlohmann::json::array(),
                            const nlohmann::json& current_draft = nullptr);

// Reads the service's database (SQLite or PostgreSQL) directly: one integer or text from a query.
long long db_integer(const std::filesystem::path& db, const std::string& sql);
std::string db_text(const std::filesystem::path& db, const std::string& sql);
// Runs a statement; returns the engine's error message, empty on success.
std::string db_exec(const std::filesystem::path& db, const std::string& sql);

}  // namespace corvane::test
