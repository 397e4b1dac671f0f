#pragma once
// A demo service on a fresh database, with the demo doctor signed in.
#include <gtest/gtest.h>

#include "api_client.h"
#include "service_process.h"

namespace corvane::test {

class DemoService : public ::testing::Test {
 protected:
  void SetUp() override { api.login(service.demo_code()); }

  long long new_visit() { return api.create_visit(api.create_patient("測試病人")).at("id").get<long long>(); }
  std::string visit_path(long long id, const std::string& tail = "") {
    return "/api/visits/" + std::to_string(id) + tail;
  }

  TempDir dir;
  std::filesystem::path db = dir.path() / "records.db";
  ServiceProcess service{db, {"--demo"}, {{"CORVANE_DEMO_CHUNK_MS", "0"}}};
  Api api{service.port()};
};

}  // namespace corvane::test
