// service_bench seed DB CLINIC COUNT   adds COUNT patients to the clinic in one transaction
// service_bench seed-clinics DB CLINIC CLINICS COUNT
//   adds CLINICS - 1 clinics beside CLINIC and COUNT patients spread evenly over all of them, in one
//   transaction
// service_bench search PORT TOKEN DB CLINIC RUNS LABEL QUERY...
//   asks the service RUNS times for each query, one request at a time, and runs the search of
//   the service before the index (a scan of the clinic's patients) as often on the same database;
//   prints p50 and p99 of both
// service_bench stream PORT TOKEN VISIT RUNS LABEL
//   runs RUNS generations and prints the median time to the first text event and to "done"
// service_bench generations PORT TOKEN SECONDS VISIT...
//   runs generations on all the visits at once, one after another on each, for SECONDS, and
//   prints how many finished per second
// DB is a SQLite file's path or a PostgreSQL URL, as the service takes it. Figures are printed one
// a line as LABEL, a tab, and the figure.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_store.h"
#include "http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "service_bench: %s\n", message.c_str());
  return 1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same draw on both engines, so their databases hold the same patients.
PatientRow draw_patient(std::mt19937& random, long long clinic_id, long long chart, long long activity) {
  constexpr std::array<const char*, 20> surnames = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊",
                                                    "許", "鄭", "謝", "郭", "洪", "曾", "邱", "廖", "賴", "周"};
  constexpr std::array<const char*, 24> given = {"美玲", "志明", "淑芬", "建宏", "怡君", "家豪", "雅婷", "俊傑",
                                                 "宗翰", "佳穎", "冠宇", "詩涵", "承恩", "欣怡", "柏翰", "思妤",
                                                 "文雄", "秀英", "明德", "麗華", "國華", "玉蘭", "子晴", "品妍"};
  PatientRow row;
  row.clinic_id = clinic_id;
  row.activity_order = activity;
  row.created_at = std::time(nullptr);
  char text[16];
  std::snprintf(text, sizeof text, "%06lld", chart);
  row.chart_no = text;
  row.name = std::string(surnames[random() % surnames.size()]) + given[random() % given.size()];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1940 + static_cast<unsigned>(random() % 80),
                1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28));
  row.birth_date = text;
  row.sex = random() % 2 ? "女" : "男";
  return row;
}

int seed(const std::string& where, const std::string& clinic, long count) {
  const auto store = open_store(where);
  if (!store || !store->exec("BEGIN")) return fail("cannot open " + where);
  const auto [clinic_id, first_chart] = store->find_clinic(clinic);
  if (clinic_id == 0) return fail("no clinic named " + clinic);
  std::mt19937 random{20240601};
  for (long i = 0; i < count; ++i) {
    if (!store->add_patient(draw_patient(random, clinic_id, first_chart + i, i + 1))) return fail(store->error());
  }
  if (!store->exec("UPDATE clinics SET next_chart_no = " + std::to_string(first_chart + count) +
                   " WHERE id = " + std::to_string(clinic_id)) ||
      !store->commit()) {
    return fail(store->error());
  }
  return 0;
}

// The other clinics are named 基準診所0002 and up; patients go to the clinics in turn, so every
// clinic's rows are spread over the whole database as they would be after years of use.
int seed_clinics(const std::string& where, const std::string& clinic, long clinics, long count) {
  const auto store = open_store(where);
  if (!store || !store->exec("BEGIN")) return fail("cannot open " + where);
  const auto [first_id, first_chart] = store->find_clinic(clinic);
  if (first_id == 0 || first_chart != 1) return fail("no clinic named " + clinic + " without patients");
  std::vector<long long> ids{first_id};
  for (long c = 2; c <= clinics; ++c) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04ld", clinic.c_str(), c);
    ids.push_back(store->add_clinic(name));
    if (ids.back() == 0) return fail(store->error());
  }
  std::mt19937 random{20240601};
  const long per_clinic = count / clinics;
  for (long i = 0; i < per_clinic; ++i) {
    for (const long long id : ids) {
      if (!store->add_patient(draw_patient(random, id, i + 1, i + 1))) return fail(store->error());
    }
  }
  if (!store->exec("UPDATE clinics SET next_chart_no = " + std::to_string(per_clinic + 1) + " WHERE name LIKE '" +
                   clinic + "%'") ||
      !store->commit()) {
    return fail(store->error());
  }
  return 0;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

int search(int port, const std::string& token, const std::string& where, const std::string& clinic, int runs,
           const std::string& label, const std::vector<std::string>& queries) {
  const auto store = open_store(where);
  if (!store) return fail("cannot open " + where);
  const long long clinic_id = store->find_clinic(clinic).first;
  corvane::test_http::Client client(port, {.keep_alive = true});
  const corvane::test_http::Headers headers = {{"Authorization", "Bearer " + token}};
  for (const auto& query : queries) {
    std::vector<double> indexed;
    std::vector<double> scanned;
    std::size_t answers = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      const auto result = client.send("GET", "/api/patients?q=" + corvane::test_http::url_encoded(query), headers);
      indexed.push_back(ms_since(start));
      if (!result || result->status != 200) return fail("search failed for " + query);
      answers = nlohmann::json::parse(result->body).size();
    }
    std::size_t scan_answers = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      scan_answers = store->old_scan(clinic_id, query);
      scanned.push_back(ms_since(start));
    }
    if (scan_answers != answers) {
      return fail("the old scan found " + std::to_string(scan_answers) + " for " + query + " " + store->error());
    }
    std::printf("search %s, %s\tp50 %.2f ms, p99 %.2f ms (old scan %.2f / %.2f ms), %zu answers\n",
                query.empty() ? "(empty: newest 50)" : query.c_str(), label.c_str(), percentile(indexed, 0.5),
                percentile(indexed, 0.99), percentile(scanned, 0.5), percentile(scanned, 0.99), answers);
  }
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Generated {
  bool ok = false;
  double first_text_ms = 0;
  double done_ms = 0;
  std::size_t chunks = 0;
};

Generated generate(int port, const std::string& token, const std::string& visit) {
  corvane::test_http::Client client(port, {.timeout = std::chrono::seconds(120)});
  const auto start = Clock::now();
  std::optional<Clock::time_point> first;
  std::string body;
  const auto result = client.send(
      "POST", "/api/visits/" + visit + "/generate",
      {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
      nlohmann::json{{"notes", "右肩痛兩週 抬手受限 夜間痛 舌暗紅苔薄白 脈弦 針肩髃 肩髎 條口 身痛逐瘀湯"}}.dump(),
      [&](std::string_view data) {
        if (!first) first = Clock::now();
        body += data;
        return true;
      });
  Generated generated;
  generated.done_ms = ms_since(start);
  if (!result || result->status != 200 || body.find("event: done\n") == std::string::npos || !first) {
    std::fprintf(stderr, "service_bench: generation failed: %s\n", body.substr(0, 200).c_str());
    return generated;
  }
  generated.ok = true;
  generated.first_text_ms = std::chrono::duration<double, std::milli>(*first - start).count();
  for (auto at = body.find("event: text\n"); at != std::string::npos; at = body.find("event: text\n", at + 1)) {
    ++generated.chunks;
  }
  return generated;
}

int stream(int port, const std::string& token, const std::string& visit, int runs, const std::string& label) {
  std::vector<double> first_text;
  std::vector<double> done;
  std::size_t chunks = 0;
  for (int run = 0; run < runs; ++run) {
    const Generated generated = generate(port, token, visit);
    if (!generated.ok) return 1;
    first_text.push_back(generated.first_text_ms);
    done.push_back(generated.done_ms);
    chunks = generated.chunks;
  }
  std::printf("%s: first text / done\t%.1f / %.1f ms (median of %d; %zu text events)\n", label.c_str(),
              median(first_text), median(done), runs, chunks);
  return 0;
}

// What one generation costs the database: at pace 0 a generation is drafting, one revision and one
// chained audit row, and the closing answer. Several at once is what measures the storage, since
// they meet on the clinic's chain; the service's own CPU time would leave out the PostgreSQL
// server's share of the work.
int generations(int port, const std::string& token, int seconds, const std::vector<std::string>& visits) {
  std::atomic<long> finished{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> runners;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (const auto& visit : visits) {
    runners.emplace_back([&, visit] {
      while (Clock::now() < end && !failed) {
        if (generate(port, token, visit).ok) ++finished;
        else failed = true;
      }
    });
  }
  for (auto& runner : runners) runner.join();
  if (failed) return 1;
  const double elapsed = ms_since(start) / 1000;
  std::printf("demo generations, %zu at once at pace 0\t%.0f per second (%ld in %.1f s)\n", visits.size(),
              static_cast<double>(finished) / elapsed, finished.load(), elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "seed") return seed(args[1], args[2], std::stol(args[3]));
  if (args.size() == 5 && args[0] == "seed-clinics") {
    return seed_clinics(args[1], args[2], std::stol(args[3]), std::stol(args[4]));
  }
  if (args.size() >= 8 && args[0] == "search") {
    return search(std::stoi(args[1]), args[2], args[3], args[4], std::stoi(args[5]), args[6],
                  std::vector<std::string>(args.begin() + 7, args.end()));
  }
  if (args.size() == 6 && args[0] == "stream") {
    return stream(std::stoi(args[1]), args[2], args[3], std::stoi(args[4]), args[5]);
  }
  if (args.size() >= 5 && args[0] == "generations") {
    return generations(std::stoi(args[1]), args[2], std::stoi(args[3]),
                       std::vector<std::string>(args.begin() + 4, args.end()));
  }
  return fail(
      "usage: service_bench seed DB CLINIC COUNT | seed-clinics DB CLINIC CLINICS COUNT | "
      "search PORT TOKEN DB CLINIC RUNS LABEL QUERY... | stream PORT TOKEN VISIT RUNS LABEL | "
      "generations PORT TOKEN SECONDS VISIT...");
}
