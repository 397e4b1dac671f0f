// service_bench seed DB CLINIC COUNT   adds COUNT patients to the clinic in one transaction
// service_bench seed-clinics DB CLINIC CLINICS COUNT
//   adds CLINICS - 1 clinics beside CLINIC and COUNT patients spread evenly over all of them, in one
//   transaction
// service_bench search PORT TOKEN DB CLINIC RUNS QUERY...
//   asks the service RUNS times for each query, one request at a time, and runs the search of
//   the service before the index (a scan of the clinic's patients) as often on the same database;
//   prints p50 and p99 of both
// service_bench stream PORT TOKEN VISIT RUNS
//   runs RUNS generations and prints the median time to the first text event and to "done"
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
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

struct Seeder {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::mt19937 random{20240601};
};

bool open_for_seeding(Seeder& seeder, const char* path) {
  if (sqlite3_open(path, &seeder.db) != SQLITE_OK) return false;
  sqlite3_busy_timeout(seeder.db, 10000);
  // One long transaction: a large cache keeps the index pages it keeps touching in memory, and
  // each insert's statement journal (its triggers write several tables) stays in memory too.
  exec(seeder.db, "PRAGMA cache_size = -262144");
  exec(seeder.db, "PRAGMA temp_store = MEMORY");
  return exec(seeder.db, "BEGIN IMMEDIATE") &&
         sqlite3_prepare_v2(seeder.db,
                            "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
                            "VALUES (?, printf('%06d', ?), ?, ?, ?, strftime('%s', 'now'), ?)",
                            -1, &seeder.insert, nullptr) == SQLITE_OK;
}

bool add_patient(Seeder& seeder, sqlite3_int64 clinic_id, sqlite3_int64 chart, sqlite3_int64 activity) {
  constexpr std::array<const char*, 20> surnames = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊",
                                                   "許", "鄭", "謝", "郭", "洪", "曾", "邱", "廖", "賴", "周"};
  constexpr std::array<const char*, 24> given = {"美玲", "志明", "淑芬", "建宏", "怡君", "家豪", "雅婷", "俊傑",
                                                 "宗翰", "佳穎", "冠宇", "詩涵", "承恩", "欣怡", "柏翰", "思妤",
                                                 "文雄", "秀英", "明德", "麗華", "國華", "玉蘭", "子晴", "品妍"};
  auto& random = seeder.random;
  const std::string name = std::string(surnames[random() % surnames.size()]) + given[random() % given.size()];
  char birth[16];
  std::snprintf(birth, sizeof birth, "%04u-%02u-%02u", 1940 + static_cast<unsigned>(random() % 80),
                1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28));
  sqlite3_bind_int64(seeder.insert, 1, clinic_id);
  sqlite3_bind_int64(seeder.insert, 2, chart);
  sqlite3_bind_text(seeder.insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(seeder.insert, 4, random() % 2 ? "女" : "男", -1, SQLITE_STATIC);
  sqlite3_bind_text(seeder.insert, 5, birth, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(seeder.insert, 6, activity);
  const bool done = sqlite3_step(seeder.insert) == SQLITE_DONE;
  sqlite3_reset(seeder.insert);
  return done;
}

int finish_seeding(Seeder& seeder) {
  sqlite3_finalize(seeder.insert);
  const bool committed = exec(seeder.db, "COMMIT");
  if (!committed) fail(sqlite3_errmsg(seeder.db));
  sqlite3_close(seeder.db);
  return committed ? 0 : 1;
}

// A clinic's id and its next chart number, or id 0 when there is no such clinic.
std::pair<sqlite3_int64, sqlite3_int64> find_clinic(sqlite3* db, const std::string& clinic) {
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, next_chart_no FROM clinics WHERE name = ?", -1, &row, nullptr);
  sqlite3_bind_text(row, 1, clinic.c_str(), -1, SQLITE_TRANSIENT);
  std::pair<sqlite3_int64, sqlite3_int64> found{0, 0};
  if (sqlite3_step(row) == SQLITE_ROW) found = {sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1)};
  sqlite3_finalize(row);
  return found;
}

int seed(const char* path, const std::string& clinic, long count) {
  Seeder seeder;
  if (!open_for_seeding(seeder, path)) return fail("cannot open " + std::string(path));
  const auto [clinic_id, first_chart] = find_clinic(seeder.db, clinic);
  if (clinic_id == 0) return fail("no clinic named " + clinic);
  for (long i = 0; i < count; ++i) {
    if (!add_patient(seeder, clinic_id, first_chart + i, i + 1)) return fail(sqlite3_errmsg(seeder.db));
  }
  const std::string next = "UPDATE clinics SET next_chart_no = " + std::to_string(first_chart + count) +
                           " WHERE id = " + std::to_string(clinic_id);
  if (!exec(seeder.db, next.c_str())) return fail(sqlite3_errmsg(seeder.db));
  return finish_seeding(seeder);
}

// The other clinics are named 基準診所0002 and up; patients go to the clinics in turn, so every
// clinic's rows are spread over the whole file as they would be after years of use.
int seed_clinics(const char* path, const std::string& clinic, long clinics, long count) {
  Seeder seeder;
  if (!open_for_seeding(seeder, path)) return fail("cannot open " + std::string(path));
  const auto [first_id, first_chart] = find_clinic(seeder.db, clinic);
  if (first_id == 0 || first_chart != 1) return fail("no clinic named " + clinic + " without patients");
  std::vector<sqlite3_int64> ids{first_id};
  for (long c = 2; c <= clinics; ++c) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04ld", clinic.c_str(), c);
    const std::string sql = "INSERT INTO clinics (name, created_at) VALUES ('" + std::string(name) + "', 0)";
    if (!exec(seeder.db, sql.c_str())) return fail(sqlite3_errmsg(seeder.db));
    ids.push_back(sqlite3_last_insert_rowid(seeder.db));
  }
  const long per_clinic = count / clinics;
  for (long i = 0; i < per_clinic; ++i) {
    for (const sqlite3_int64 id : ids) {
      if (!add_patient(seeder, id, i + 1, i + 1)) return fail(sqlite3_errmsg(seeder.db));
    }
  }
  const std::string next = "UPDATE clinics SET next_chart_no = " + std::to_string(per_clinic + 1) +
                           " WHERE id IN (SELECT id FROM clinics WHERE name LIKE '" + clinic + "%')";
  if (!exec(seeder.db, next.c_str())) return fail(sqlite3_errmsg(seeder.db));
  return finish_seeding(seeder);
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

std::string url_encode(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : hex;
  }
  return out;
}

// The search as it was before the index: every patient of the clinic, newest first, by instr(),
// along the index it walked then.
constexpr const char* scan_search =
    "SELECT id, name, chart_no, sex, birth_date, last_visit_at FROM patients INDEXED BY patients_by_activity_with_names "
    "WHERE clinic_id = ?1 AND (?2 = '' OR instr(name, ?2) > 0 OR instr(chart_no, ?2) > 0) "
    "ORDER BY activity_order DESC LIMIT 50";

int search(int port, const std::string& token, const char* path, const std::string& clinic, int runs,
           const std::vector<std::string>& queries) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail("cannot open database");
  const sqlite3_int64 clinic_id = find_clinic(db, clinic).first;
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, scan_search, -1, &scan, nullptr);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  std::printf("%-12s %9s %9s %9s   %-22s\n", "query", "answers", "p50 ms", "p99 ms", "before the index p50/p99");
  for (const auto& query : queries) {
    std::vector<double> indexed;
    std::vector<double> scanned;
    std::size_t answers = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      const auto result = client.Get("/api/patients?q=" + url_encode(query), headers);
      indexed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!result || result->status != 200) return fail("search failed for " + query);
      answers = nlohmann::json::parse(result->body).size();
    }
    std::size_t scan_answers = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      sqlite3_bind_int64(scan, 1, clinic_id);
      sqlite3_bind_text(scan, 2, query.c_str(), -1, SQLITE_TRANSIENT);
      scan_answers = 0;
      while (sqlite3_step(scan) == SQLITE_ROW) ++scan_answers;
      sqlite3_reset(scan);
      scanned.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (scan_answers != answers) return fail("the scan found " + std::to_string(scan_answers) + " for " + query);
    std::printf("%-12s %9zu %9.2f %9.2f   %9.2f / %.2f\n", query.empty() ? "(newest)" : query.c_str(), answers, percentile(indexed, 0.5),
                percentile(indexed, 0.99), percentile(scanned, 0.5), percentile(scanned, 0.99));
  }
  sqlite3_finalize(scan);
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
  if (args.size() == 5 && args[0] == "seed-clinics") {
    return seed_clinics(args[1].c_str(), args[2], std::stol(args[3]), std::stol(args[4]));
  }
  if (args.size() >= 7 && args[0] == "search") {
    return search(std::stoi(args[1]), args[2], args[3].c_str(), args[4], std::stoi(args[5]),
                  std::vector<std::string>(args.begin() + 6, args.end()));
  }
  if (args.size() == 5 && args[0] == "stream") return stream(std::stoi(args[1]), args[2], args[3], std::stoi(args[4]));
  return fail(
      "usage: service_bench seed DB CLINIC COUNT | seed-clinics DB CLINIC CLINICS COUNT | "
      "search PORT TOKEN DB CLINIC RUNS QUERY... | stream PORT TOKEN VISIT RUNS");
}
