// Which origins the service admits, on every kind of answer.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

// An origin counts as admitted only when it is echoed back exactly and the allowed methods and
// headers include PUT, authorization and content-type.
bool admits(const Answer& answer, const std::string& origin) {
  return answer.header("Access-Control-Allow-Origin") == origin &&
         answer.header("Access-Control-Allow-Methods").find("PUT") != std::string::npos &&
         answer.header("Access-Control-Allow-Headers").find("authorization") != std::string::npos &&
         answer.header("Access-Control-Allow-Headers").find("content-type") != std::string::npos;
}

TEST_F(DemoService, DefaultOriginsAreTheProgramAndLoopbackPagesOnEveryAnswer) {
  const long long visit = new_visit();
  const std::string notes = nlohmann::json{{"notes", "胃脹三天 噯氣"}}.dump();
  // Sends one request of each answer kind with the given Origin: a JSON success, an error for a
  // client with no token, an unknown path, a 204, an event stream and a preflight.
  auto requests = [&](const std::string& origin) {
    const Headers from = {{"Origin", origin}};
    Api anonymous(service.port());
    return std::vector<std::pair<std::string, Answer>>{
        {"json", api.send("GET", "/api/me", std::nullopt, from)},
        {"error", anonymous.send("GET", "/api/me", std::nullopt, from)},
        {"unknown path", api.send("GET", "/api/nothing", std::nullopt, from)},
        {"no content", api.send("POST", visit_path(visit, "/copied"), "", from)},
        {"stream", api.send("POST", visit_path(visit, "/generate"), notes, from)},
        {"preflight", anonymous.send("OPTIONS", visit_path(visit, "/generate"), std::nullopt,
                                     {{"Origin", origin},
                                      {"Access-Control-Request-Method", "POST"},
                                      {"Access-Control-Request-Headers", "authorization, content-type"}})},
    };
  };

  // The default admitted origins are the app scheme and http loopback pages, with or without a
  // port.
  for (const std::string origin :
       {"corvane://app", "http://127.0.0.1:5173", "http://localhost:8080", "http://127.0.0.1", "http://localhost"}) {
    for (const auto& [kind, answer] : requests(origin)) {
      EXPECT_TRUE(admits(answer, origin)) << origin << " " << kind;
      // Vary: Origin must be on every answer, whether the origin is admitted or not, so that
      // caches keep answers for different origins apart.
      EXPECT_EQ(answer.header("Vary"), "Origin") << origin << " " << kind;
    }
  }
  // The rejected origins are lookalike hosts, https on loopback, an origin with a path, "null", a
  // longer app host and a wildcard; none of them may get an Allow-Origin header.
  for (const std::string origin :
       {"http://evil.example", "http://127.0.0.1.evil.example", "http://localhost.evil", "https://127.0.0.1:5173",
        "http://127.0.0.1:5173/path", "null", "corvane://app.x", "*"}) {
    for (const auto& [kind, answer] : requests(origin)) {
      EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "") << origin << " " << kind;
      EXPECT_EQ(answer.header("Vary"), "Origin") << origin << " " << kind;
    }
  }
  // requests lists the preflight last, so back() is its answer.
  const auto preflight = requests("corvane://app").back().second;
  EXPECT_EQ(preflight.status, 204);
}

// When --allow-origin is given, only the listed origins are admitted, and neither the defaults nor
// a lookalike with a longer host are.
TEST(Cors, ConfiguredOriginsReplaceTheDefaults) {
  TempDir dir;
  ServiceProcess service(dir.path() / "records.db",
                         {"--allow-origin", "https://clinic.example", "--allow-origin", "corvane://other"});
  Api api(service.port());
  for (const std::string origin : {"https://clinic.example", "corvane://other"}) {
    EXPECT_EQ(api.send("GET", "/api/me", std::nullopt, {{"Origin", origin}}).header("Access-Control-Allow-Origin"),
              origin);
  }
  for (const std::string origin : {"corvane://app", "http://127.0.0.1:5173", "https://clinic.example.evil"}) {
    EXPECT_EQ(api.send("GET", "/api/me", std::nullopt, {{"Origin", origin}}).header("Access-Control-Allow-Origin"), "");
  }
}

}  // namespace
}  // namespace corvane::test
