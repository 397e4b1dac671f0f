// The database server restarting under a running service: every connection the service keeps
// breaks at once, and the doctor's next requests still go through on new ones. While the server
// is down, requests get the usual JSON error; once it is back, they go through again.
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "api_client.h"
#include "service_process.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

bool postgres_installed() {
  std::error_code ignored;
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (std::filesystem::exists(version.path() / "bin" / "initdb")) return true;
  }
  return false;
}

// A cluster of this test's own, so restarting it disturbs no other test's.
class OwnCluster {
 public:
  OwnCluster() : started_(run("start")) {}
  ~OwnCluster() { run("stop"); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  bool run(const std::string& action) {
    const std::string command =
        std::string(CORVANE_POSTGRES_CLUSTER) + " " + action + " '" + state_.path().string() + "'";
    return std::system(command.c_str()) == 0;
  }
  bool started() const { return started_; }
  std::string url() const {
    std::ifstream in(state_.path() / "port");
    int port = 0;
    in >> port;
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
  }

 private:
  TempDir state_;
  bool started_;
};

// Requests from several clients at once, so the service needs, and then keeps, several
// connections. Returns the statuses that were not 200.
std::vector<int> burst(int port, const std::string& token) {
  std::vector<std::vector<int>> failed(4);
  std::vector<std::thread> clients;
  for (std::size_t c = 0; c < failed.size(); ++c) {
    clients.emplace_back([&, c] {
      Api api(port);
      api.token = token;
      for (int i = 0; i < 5; ++i) {
        const auto answer =
            i % 2 == 0 ? api.get("/api/patients") : api.post("/api/patients", {{"name", "重啟病人"}, {"sex", "女"}});
        if (answer.status != 200) failed[c].push_back(answer.status);
      }
    });
  }
  for (auto& client : clients) client.join();
  std::vector<int> out;
  for (const auto& some : failed) out.insert(out.end(), some.begin(), some.end());
  return out;
}

TEST(PostgresRestart, RequestsAfterTheServerRestartedGoThroughOnNewConnections) {
  if (!postgres_installed()) GTEST_SKIP() << "PostgreSQL is not installed";
  OwnCluster cluster;
  ASSERT_TRUE(cluster.started());
  // A URL passes through as the database, wherever the other tests keep theirs.
  ServiceProcess service(cluster.url(), {"--demo"});
  Api api(service.port());
  api.login(service.demo_code());
  ASSERT_EQ(burst(service.port(), api.token), std::vector<int>{});

  ASSERT_TRUE(cluster.run("restart"));
  EXPECT_EQ(api.get("/api/me").status, 200);
  EXPECT_EQ(api.get("/api/health").status, 200);
  api.create_patient("重啟後病人");
  EXPECT_EQ(burst(service.port(), api.token), std::vector<int>{});
  EXPECT_EQ(api.get("/api/patients?q=" + url_encoded("重啟後病人")).body.size(), 1u);

  ASSERT_TRUE(cluster.run("pause"));
  for (const std::string path : {"/api/me", "/api/patients"}) {
    const auto answer = api.get(path);
    EXPECT_GE(answer.status, 500) << path << answer.raw;
    EXPECT_TRUE(answer.body.is_object() && answer.body.contains("error")) << path << answer.raw;
  }
  EXPECT_EQ(api.get("/api/health").status, 503);
  const auto refused = burst(service.port(), api.token);
  EXPECT_EQ(refused.size(), 20u);

  // Connections that failed while the server was down are not handed out again.
  ASSERT_TRUE(cluster.run("resume"));
  EXPECT_EQ(api.get("/api/health").status, 200);
  EXPECT_EQ(burst(service.port(), api.token), std::vector<int>{});
}

}  // namespace
}  // namespace corvane::test
