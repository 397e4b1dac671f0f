// service_bench seed DB CLINIC COUNT   adds COUNT patients to the clinic in one transaction
// service_bench stream PORT TOKEN VISIT RUNS
//   runs RUNS generations and prints the median time to the first text event and to "done"
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "service_bench: %s\n", message.c_str());
  return 1;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int seed(const char* path, const std::string& clinic, long count) {
  constexpr std::array<const char*, 20> surnames = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊",
                                                   "許", "鄭", "謝", "郭", "洪", "曾", "邱", "廖", "賴", "周"};
  constexpr std::array<const char*, 24> given = {"美玲", "志明", "淑芬", "建宏", "怡君", "家豪", "雅婷", "俊傑",
                                                 "宗翰", "佳穎", "冠宇", "詩涵", "承恩", "欣怡", "柏翰", "思妤",
                                                 "文雄", "秀英", "明德", "麗華", "國華", "玉蘭", "子晴", "品妍"};
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return fail("cannot open " + std::string(path));
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* clinic_row = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, next_chart_no FROM clinics WHERE name = ?", -1, &clinic_row, nullptr);
  sqlite3_bind_text(clinic_row, 1, clinic.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(clinic_row) != SQLITE_ROW) return fail("no clinic named " + clinic);
  const sqlite3_int64 clinic_id = sqlite3_column_int64(clinic_row, 0);
  const sqlite3_int64 first_chart = sqlite3_column_int64(clinic_row, 1);
  sqlite3_finalize(clinic_row);

  std::mt19937 random(20240601);
  exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
                     "VALUES (?, printf('%06d', ?), ?, ?, ?, strftime('%s', 'now'), ?)",
                     -1, &insert, nullptr);
  for (long i = 0; i < count; ++i) {
    const std::string name = std::string(surnames[random() % surnames.size()]) + given[random() % given.size()];
    char birth[16];
    std::snprintf(birth, sizeof birth, "%04u-%02u-%02u", 1940 + static_cast<unsigned>(random() % 80),
                  1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28));
    sqlite3_bind_int64(insert, 1, clinic_id);
    sqlite3_bind_int64(insert, 2, first_chart + i);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, random() % 2 ? "女" : "男", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, birth, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 6, i + 1);
    if (sqlite3_step(insert) != SQLITE_DONE) return fail(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  const std::string next = "UPDATE clinics SET next_chart_no = " + std::to_string(first_chart + count) +
                           " WHERE id = " + std::to_string(clinic_id);
  if (!exec(db, next.c_str()) || !exec(db, "COMMIT")) return fail(sqlite3_errmsg(db));
  sqlite3_close(db);
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int stream(int port, const std::string& token, const std::string& visit, int runs) {
  std::vector<double> first_text;
  std::vector<double> done;
  std::size_t chunks = 0;
  for (int run = 0; run < runs; ++run) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/visits/" + visit + "/generate";
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"notes", "右肩痛兩週 抬手受限 夜間痛 舌暗紅苔薄白 脈弦 針肩髃 肩髎 條口 身痛逐瘀湯"}}.dump();
    const auto start = Clock::now();
    std::optional<Clock::time_point> first;
    std::string body;
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
      if (!first) first = Clock::now();
      body.append(data, size);
      return true;
    };
    const auto result = client.send(request);
    const auto end = Clock::now();
    if (!result || result->status != 200 || body.find("event: done\n") == std::string::npos || !first) {
      return fail("generation failed: " + body.substr(0, 200));
    }
    first_text.push_back(std::chrono::duration<double, std::milli>(*first - start).count());
    done.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    chunks = 0;
    for (auto at = body.find("event: text\n"); at != std::string::npos; at = body.find("event: text\n", at + 1)) ++chunks;
  }
  std::printf("first text %.1f ms, done %.1f ms (median of %d; %zu text events)\n", median(first_text), median(done),
              runs, chunks);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "seed") return seed(args[1].c_str(), args[2], std::stol(args[3]));
  if (args.size() == 5 && args[0] == "stream") return stream(std::stoi(args[1]), args[2], args[3], std::stoi(args[4]));
  return fail("usage: service_bench seed DB CLINIC COUNT | stream PORT TOKEN VISIT RUNS");
}
