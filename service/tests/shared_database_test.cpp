// Several service processes on one database, as behind a load balancer: a sign-in made on one is
// good on the other, two doctors signing the same visit at once through different processes lock
// it once, every clinic's logs stay one unbroken chain however the processes' writes and logged
// reads interleave, wrong codes count toward one limit wherever they are tried, however many
// arrive at once, and a write held back by another's lock is answered busy once the lock wait runs
// out.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "demo_fixture.h"
#include "test_database.h"

namespace corvane::test {
namespace {

TEST_F(DemoService, TwoProcessesShareSignInsAndSignAVisitOnce) {
  ServiceProcess second(db);
  Api other(second.port());
  other.token = api.token;
  ASSERT_EQ(other.get("/api/me").status, 200);

  for (int round = 0; round < 3; ++round) {
    const long long visit = new_visit();
    ASSERT_EQ(api.put(visit_path(visit), {{"draft", "主訴：頭痛三天。"}}).status, 200);
    Answer here;
    Answer there;
    std::thread racer([&] { there = other.post(visit_path(visit, "/sign")); });
    here = api.post(visit_path(visit, "/sign"));
    racer.join();
    EXPECT_EQ(std::min(here.status, there.status), 200) << here.raw << there.raw;
    EXPECT_EQ(std::max(here.status, there.status), 409) << here.raw << there.raw;
    const auto audit = other.get(visit_path(visit, "/history")).body.at("audit");
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(), [](const auto& row) { return row.at("action") == "sign"; }), 1);
  }

  // Both processes register patients at once; each write and each read appends to the clinic's
  // chains, which must still verify as one chain per clinic.
  std::vector<std::thread> writers;
  for (Api* writer : {&api, &other}) {
    writers.emplace_back([writer] {
      for (int i = 0; i < 15; ++i) writer->create_patient("並行病人");
    });
  }
  for (auto& writer : writers) writer.join();
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;

  // Signing out on one ends the sign-in on both.
  ASSERT_EQ(other.post("/api/logout").status, 204);
  EXPECT_EQ(api.get("/api/me").status, 401);
}

// Each search writes its access row in a transaction of its own, the chain's lock and last row read
// together: reads arriving at once through two processes still leave one chain with every row.
TEST_F(DemoService, SearchesAtOnceThroughTwoProcessesLeaveOneChainWithEveryRead) {
  ServiceProcess second(db);
  constexpr int searches = 40;
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (const int port : {service.port(), second.port(), service.port(), second.port()}) {
    readers.emplace_back([port, token = api.token, &answered] {
      Api reader(port);
      reader.token = token;
      for (int i = 0; i < searches; ++i) answered += reader.get("/api/patients?q=" + std::to_string(i)).status == 200;
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(answered, 4 * searches);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE what = 'patient_search'"), 4 * searches);
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

TEST(SharedDatabase, WrongCodesCountTowardOneLimitAcrossProcesses) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess first(db, {"--demo"});
  ServiceProcess second(db);
  Api one(first.port());
  Api two(second.port());
  for (int i = 0; i < 10; ++i) {
    Api& api = i % 2 == 0 ? one : two;
    EXPECT_EQ(api.post("/api/login", {{"invite_code", "ZZZZ-ZZZZ-ZZZZ-ZZ" + std::to_string(10 + i)}}).status, 401) << i;
  }
  EXPECT_EQ(one.post("/api/login", {{"invite_code", first.demo_code()}}).status, 429);
  EXPECT_EQ(two.post("/api/login", {{"invite_code", first.demo_code()}}).status, 429);
}

TEST(SharedDatabase, SimultaneousWrongCodesAcrossProcessesGetNoMoreChecksThanTheLimit) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess first(db, {"--demo"});
  ServiceProcess second(db);
  constexpr int attempts = 200;
  std::atomic<int> wrong{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < attempts; ++i) {
    guessers.emplace_back([&, i] {
      Api api((i % 2 == 0 ? first : second).port());
      const int status = api.post("/api/login", {{"invite_code", "ZZZZ-ZZZZ-ZZZZ-Z" + std::to_string(100 + i)}}).status;
      if (status == 401) ++wrong;
      if (status == 429) ++refused;
    });
  }
  for (auto& guesser : guessers) guesser.join();
  EXPECT_EQ(wrong + refused, attempts);
  EXPECT_LE(wrong, 10);
  // Every code that was checked left its line; the right code now is refused like a guess.
  const auto checks = [](const std::string& log) {
    std::size_t count = 0;
    for (auto at = log.find("failed sign-in from"); at != std::string::npos;
         at = log.find("failed sign-in from", at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_LE(checks(first.stderr_text()) + checks(second.stderr_text()), 10u);
  EXPECT_EQ(Api(second.port()).post("/api/login", {{"invite_code", first.demo_code()}}).status, 429);
}

// Holds a lock that every write to a visit needs, from a connection of its own, until destroyed:
// the row itself on PostgreSQL, the database's write lock on SQLite.
class HeldLock {
 public:
  HeldLock(const std::filesystem::path& db, long long visit) {
    const std::string row = "SELECT id FROM visits WHERE id = " + std::to_string(visit) + " FOR UPDATE";
    if (testing_postgres()) {
      postgres_ = PQconnectdb(database_for(db).c_str());
      for (const std::string& sql : {std::string("BEGIN"), row}) {
        PGresult* result = PQexec(postgres_, sql.c_str());
        EXPECT_NE(PQresultStatus(result), PGRES_FATAL_ERROR) << PQerrorMessage(postgres_);
        PQclear(result);
      }
    } else {
      sqlite3_open(db.c_str(), &sqlite_);
      EXPECT_EQ(sqlite3_exec(sqlite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  ~HeldLock() {
    if (postgres_) PQfinish(postgres_);
    if (sqlite_) sqlite3_close(sqlite_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  PGconn* postgres_ = nullptr;
  sqlite3* sqlite_ = nullptr;
};

TEST_F(DemoService, AWriteHeldBackByAnotherConnectionsLockIsAnsweredBusy) {
  const long long visit = new_visit();
  {
    HeldLock lock(db, visit);
    const auto held = api.put(visit_path(visit), {{"draft", "【主訴】頭痛三天"}});
    EXPECT_EQ(held.status, 503) << held.raw;
    EXPECT_FALSE(held.body.value("error", "").empty()) << held.raw;
  }
  const auto saved = api.put(visit_path(visit), {{"draft", "【主訴】頭痛三天"}});
  EXPECT_EQ(saved.status, 200) << saved.raw;
}

}  // namespace
}  // namespace corvane::test
