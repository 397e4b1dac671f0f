/*
 * Runs the store's verifier on a database and reports the result. With no problems it prints one
 * "ok:" summary and one head line per chain. Otherwise it prints one "broken:" line per problem
 * and exits with 1. Given an earlier output through heads, it reads that output's head lines back
 * as anchors for the verifier, so head_line and read_heads must keep the same layout.
 */
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "store/verify.h"

namespace corvane::cli {
namespace {

// A chain's head as verify prints it, one line each, and reads it back from an earlier output:
//   head TABLE clinic ID|- rows N hash HEX (CLINIC NAME)
std::string head_line(const store::ChainHead& head, const store::VerifyReport& report) {
  // A chain without a clinic shows "-" in the clinic field, and read_heads turns that back into an
  // empty clinic_id.
  std::string line = "head " + head.table + " clinic " + head.clinic_id.value_or("-") + " rows " +
                     std::to_string(head.rows) + " hash " + head.hash;
  if (!head.clinic_id) return line;
  const auto name = report.clinic_names.find(*head.clinic_id);
  // The clinic name comes last, after the eight fields that read_heads reads, so names with spaces
  // are simply ignored when read back.
  return name == report.clinic_names.end() ? line : line + " (" + name->second + ")";
}

std::vector<store::ChainHead> read_heads(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read the earlier verify output " + path);
  std::vector<store::ChainHead> heads;
  std::string line;
  // The file counts only if it came from a passing run, shown by an "ok: " line anywhere in it.
  // Head lines before that line are still collected.
  bool ok_line = false;
  while (std::getline(file, line)) {
    ok_line = ok_line || line.starts_with("ok: ");
    if (!line.starts_with("head ")) continue;
    std::istringstream fields(line);
    std::string head, clinic_word, rows_word, hash_word;
    store::ChainHead parsed;
    std::string clinic;
    fields >> head >> parsed.table >> clinic_word >> clinic >> rows_word >> parsed.rows >> hash_word >> parsed.hash;
    // A missing field, a wrong keyword or a row count below 1 rejects the whole file rather than
    // skipping the line.
    if (!fields || clinic_word != "clinic" || rows_word != "rows" || hash_word != "hash" || parsed.rows < 1) {
      throw std::runtime_error(path + " holds a head line verify did not write: " + line);
    }
    if (clinic != "-") parsed.clinic_id = clinic;
    heads.push_back(std::move(parsed));
  }
  // A passing output with no head lines gives an empty anchor list.
  if (!ok_line) throw std::runtime_error(path + " is not the output of a verify that passed (it has no \"ok: \" line)");
  return heads;
}

void print_ok(const store::VerifyReport& report) {
  std::cout << "ok: integrity check passed";
  for (const auto& [table, count] : report.chains) {
    std::cout << "; " << table << " " << count.rows << " rows in " << count.chains << " chains";
  }
  std::cout << "; " << report.sealed_visits << " signed visits match their seals";
  std::cout << "; " << report.sealed_addenda << " addenda match their seals";
  for (const auto& [table, rows] : report.records) std::cout << "; " << rows << " " << table;
  std::cout << " match the states the audit log kept; " << report.guards << " guard triggers and functions unchanged"
            << std::endl;
  for (const auto& head : report.heads) std::cout << head_line(head, report) << std::endl;
}

}  // namespace

int run_verify(const VerifyOptions& options) {
  try {
    const std::vector<store::ChainHead> anchors =
        options.heads.empty() ? std::vector<store::ChainHead>{} : read_heads(options.heads);
    const auto opened = store::open_database(options.db_path, store::Open::existing);
    const store::VerifyReport report = store::verify_database(*opened, anchors);
    if (report.problems.empty()) {
      print_ok(report);
      return 0;
    }
    // Problems go to stdout like the ok report. Only errors that stop the check go to stderr.
    for (const auto& problem : report.problems) std::cout << "broken: " << problem << std::endl;
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::cli
