#pragma once
// Runs the real corvane-service binary for a test: a fresh temporary folder for its database (or
// the PostgreSQL database standing for that file, see test_database.h), stdout read up to its
// "listening on" line, stderr kept in a file for inspection.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

using Env = std::vector<std::pair<std::string, std::string>>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the binary to completion (bounded by a timeout) and collects its output.
RunResult run_service_command(const std::vector<std::string>& args, const Env& env = {});
// Invites a doctor (and the clinic, when new) with the real command; the invitation code. Throws
// when the command fails.
std::string invite_doctor(const std::filesystem::path& db, const std::string& clinic, const std::string& doctor);

class ServiceProcess {
 public:
  // Starts "serve --listen 127.0.0.1:0 --db DB" plus extra arguments, and waits for it to listen.
  ServiceProcess(const std::filesystem::path& db, const std::vector<std::string>& extra = {}, const Env& env = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& url() const { return url_; }
  const std::string& demo_code() const { return demo_code_; }
  std::string stderr_text() const;

  void kill_hard();  // SIGKILL, as in a crash
  int stop();        // SIGTERM and wait; returns the exit status

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
  std::string demo_code_;
  std::filesystem::path stderr_path_;
  TempDir logs_;
};

}  // namespace corvane::test
