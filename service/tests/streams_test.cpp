// Streams run side by side without holding up other requests, and a page that leaves stops
// its generation without storing anything.
#include <atomic>
#include <thread>

#include "api_client.h"
#include "service_process.h"
#include "test_database.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Upper bound on every wait, so a hung service fails the test instead of stalling it.
constexpr auto patience = std::chrono::seconds(30);

// Starts a generation whose body goes to `on_data`; the stream ends when on_data returns false.
void open_stream(int port, const std::string& token, long long visit, std::function<bool(const std::string&)> on_data) {
  // Returns once the stream ends, whether the service finishes it or on_data returns false; the
  // tests count finished streams on that basis.
  test_http::Client client(port);
  client.send("POST", "/api/visits/" + std::to_string(visit) + "/generate",
              {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
              nlohmann::json{{"notes", "肩頸痠痛一週 久坐電腦 舌淡紅苔薄白 脈弦"}}.dump(),
              [&on_data](std::string_view data) { return on_data(std::string(data)); });
}

template <class Ready>
bool wait_for(Ready ready) {
  // Polls ready every 5 ms until it holds, returning false if 30 seconds pass first.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PacedService : public ::testing::Test {
 protected:
  void SetUp() override { api.login(service.demo_code()); }
  long long new_visit() { return api.create_visit(api.create_patient("串流病人")).at("id").get<long long>(); }

  TempDir dir;
  // Members are built in declaration order: the directory before the service whose database lives
  // there, and the service before the Api that needs its port.
  ServiceProcess service{dir.path() / "records.db", {"--demo"}, {{"CORVANE_DEMO_CHUNK_MS", "100"}}};
  Api api{service.port()};
};

TEST_F(PacedService, ManyOpenStreamsLeaveRoomForOtherRequests) {
  constexpr int streams = 12;
  std::vector<long long> visits;
  for (int i = 0; i < streams; ++i) visits.push_back(new_visit());

  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (const long long visit : visits) {
    readers.emplace_back([&, visit] {
      bool first = true;
      open_stream(service.port(), api.token, visit, [&](const std::string&) {
        // Counts each stream once, on its first piece of data.
        if (first) ++started;
        first = false;
        // Reading stop on every piece lets the test end all twelve streams together later.
        return !stop;
      });
      ++finished;
    });
  }
  // All twelve streams must be delivering data before the other requests go out.
  ASSERT_TRUE(wait_for([&] { return started == streams; }));
  EXPECT_EQ(api.get("/api/me").status, 200);
  EXPECT_EQ(api.get("/api/patients?q=串流").status, 200);
  // No stream has ended yet, so both answers came while all twelve were open.
  EXPECT_EQ(finished, 0) << "the other requests waited for the streams";
  stop = true;
  for (auto& reader : readers) reader.join();
}

TEST_F(PacedService, APageThatLeavesMidStreamStopsTheGenerationAndNothingIsStored) {
  const long long visit = new_visit();
  std::string received;
  open_stream(service.port(), api.token, visit, [&](const std::string& data) {
    received += data;
    // Returning false after the first piece leaves mid-stream, as a closed page would.
    return false;
  });
  // rfind at position 0 checks that what arrived begins with a text event.
  EXPECT_EQ(received.rfind("event: text\n", 0), 0u) << received;

  const std::string ended = "POST /api/visits/" + std::to_string(visit) + "/generate 200";
  // The service logs the generate request's line once it is done with it, so waiting for that line
  // keeps the history read from racing a late store.
  ASSERT_TRUE(wait_for([&] { return service.stderr_text().find(ended) != std::string::npos; }));
  const auto history = api.get("/api/visits/" + std::to_string(visit) + "/history").body;
  // No revision, a single audit row and an empty draft show that leaving stored nothing.
  EXPECT_TRUE(history.at("revisions").empty());
  EXPECT_EQ(history.at("audit").size(), 1u);
  EXPECT_EQ(api.get("/api/patients/" +
                    std::to_string(api.get("/api/patients?q=串流").body.at(0).at("id").get<long long>()) + "/visits")
                .body.at(0)
                .at("draft"),
            "");
}

// Drafts that end together each store their revision, and the other requests are answered
// meanwhile, through a pool of two database connections.
TEST(FewDatabaseConnections, ManyStreamsEndingTogetherShareThem) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  // Thirty streams share a pool of only two database connections and end close together.
  ServiceProcess service{db, {"--demo"}, {{"CORVANE_DEMO_CHUNK_MS", "20"}, {"CORVANE_DB_CONNECTIONS", "2"}}};
  Api api{service.port()};
  api.login(service.demo_code());
  constexpr int streams = 30;
  std::vector<long long> visits;
  for (int i = 0; i < streams; ++i)
    visits.push_back(api.create_visit(api.create_patient("串流病人")).at("id").get<long long>());

  std::atomic<int> done{0};
  std::vector<std::thread> readers;
  for (const long long visit : visits) {
    readers.emplace_back([&, visit] {
      std::string body;
      open_stream(service.port(), api.token, visit, [&](const std::string& data) {
        body += data;
        return true;
      });
      // A stream counts as done only if its body reached the done event.
      if (body.find("event: done\n") != std::string::npos) ++done;
    });
  }
  // Twenty plain requests must be answered while the streams hold the pool.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(api.get("/api/me").status, 200);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(done, streams) << service.stderr_text();
  for (const long long visit : visits) {
    EXPECT_EQ(api.get("/api/visits/" + std::to_string(visit) + "/history").body.at("revisions").size(), 1u);
  }
  if (testing_postgres()) {
    // On PostgreSQL, the sessions sharing this connection's application_name, apart from its own
    // backend, must number exactly the pool's two.
    EXPECT_EQ(postgres_sql(db,
                           "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                           "current_setting('application_name') AND pid <> pg_backend_pid()")
                  .first,
              "2");
  }
}

}  // namespace
}  // namespace corvane::test
