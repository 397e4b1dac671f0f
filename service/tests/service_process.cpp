/*
 * Starts the service binary as a child with posix_spawn, with stdout on a pipe and stderr in a
 * file, and reads output through a poll loop with a deadline. run_service_command runs one command
 * to completion: it spawns the child, reads stdout until EOF or 20 seconds, waits for the exit,
 * then reads stderr. invite_doctor is built on it. ServiceProcess spawns "serve" on port 0 and
 * reads stdout only up to the "listening on" line, taking the url, the port and an optional demo
 * code from it. stop and kill_hard reap the child and set pid_ to -1, so the destructor does
 * nothing more. Every --db value passes through database_for before it reaches the binary.
 */
#include "service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_database.h"

extern char** environ;

namespace corvane::test {
namespace {

constexpr auto start_timeout = std::chrono::seconds(20);

// Copies the inherited environment, drops each entry whose name is overridden, and appends the
// overrides. For example, extra {{"PORT","1"}} drops an inherited "PORT=..." but keeps
// "PORTX=...", because the prefix tested includes the "=".
std::vector<std::string> environment_with(const Env& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : extra) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) out.push_back(text);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into the strings, so those strings must outlive the returned vector and must
// not be changed. The trailing nullptr ends the list, as argv and envp require.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the binary with stdout on a pipe (returned) and stderr into a file.
pid_t spawn(const std::vector<std::string>& args, const Env& env, const std::filesystem::path& err_path, int& out_fd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and stderr is truncated into a file with mode
  // 0600.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argv_strings = {CORVANE_SERVICE_BIN};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  auto envp_strings = environment_with(env);
  auto argv = c_strings(argv_strings);
  auto envp = c_strings(envp_strings);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, CORVANE_SERVICE_BIN, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so reads see EOF once the child closes its stdout.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " CORVANE_SERVICE_BIN);
  }
  out_fd = pipe_fds[0];
  return pid;
}

// Reads from fd until `done` says the text is complete, EOF, or the deadline passes.
template <class Done>
std::string read_until(int fd, Done done, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  char buffer[4096];
  // done is checked before each read, and poll waits only for the time left. Whatever was read so
  // far is returned on deadline, EOF or error.
  while (!done(text)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int wait_exit(pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 10 ms for up to 20 seconds. On timeout it sends SIGKILL, reaps the child and
  // returns -1.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A signal maps to 128 plus the signal number, so a death by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-service-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, so pattern becomes the created directory's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_service_command(const std::vector<std::string>& given, const Env& env) {
  std::vector<std::string> args = given;
  // Rewrites the value after each "--db". A trailing "--db" with no value is left alone.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--db") args[i + 1] = database_for(args[i + 1]);
  }
  TempDir dir;
  const auto err_path = dir.path() / "stderr";
  int out_fd = -1;
  const pid_t pid = spawn(args, env, err_path, out_fd);
  RunResult result;
  // done never returns true, so stdout is read until EOF or start_timeout. wait_exit then allows
  // another 20 seconds.
  result.out = read_until(
      out_fd, [](const std::string&) { return false; }, std::chrono::steady_clock::now() + start_timeout);
  close(out_fd);
  result.exit_code = wait_exit(pid);
  result.err = read_file(err_path);
  return result;
}

std::string invite_doctor(const std::filesystem::path& db, const std::string& clinic, const std::string& doctor) {
  const RunResult run = run_service_command({"invite", "--db", db.string(), "--clinic", clinic, "--doctor", doctor});
  if (run.exit_code != 0) throw std::runtime_error("invite failed: " + run.err);
  // The invitation code is the first line of stdout.
  return run.out.substr(0, run.out.find('\n'));
}

ServiceProcess::ServiceProcess(const std::filesystem::path& db, const std::vector<std::string>& extra, const Env& env) {
  stderr_path_ = logs_.path() / "stderr";
  // Port 0 lets the system choose a free port. The real port is learned from the "listening on"
  // line.
  std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--db", database_for(db)};
  args.insert(args.end(), extra.begin(), extra.end());
  int out_fd = -1;
  pid_ = spawn(args, env, stderr_path_, out_fd);
  const std::string out = read_until(
      out_fd,
      [](const std::string& text) {
        // Waiting for the newline after "listening on" ensures the whole address has arrived.
        return text.find("listening on") != std::string::npos &&
               text.find('\n', text.find("listening on")) != std::string::npos;
      },
      std::chrono::steady_clock::now() + start_timeout);
  close(out_fd);
  const auto at = out.find("listening on ");
  if (at == std::string::npos) {
    // Kills and reaps the child, so a failed start leaves no process behind.
    kill_hard();
    throw std::runtime_error("the service did not start: " + out + read_file(stderr_path_));
  }
  // 13 is the length of "listening on ". The port is the number after the last colon of the rest
  // of that line.
  url_ = out.substr(at + 13, out.find('\n', at) - at - 13);
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
  if (const auto code_at = out.find("demo invitation code: "); code_at != std::string::npos) {
    // 22 is the length of "demo invitation code: ". Without that line, demo_code_ stays empty.
    demo_code_ = out.substr(code_at + 22, out.find('\n', code_at) - code_at - 22);
  }
}

ServiceProcess::~ServiceProcess() {
  // A process not yet stopped or killed gets SIGTERM and is waited for.
  if (pid_ > 0) stop();
}

std::string ServiceProcess::stderr_text() const { return read_file(stderr_path_); }

void ServiceProcess::kill_hard() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServiceProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  // wait_exit falls back to SIGKILL after 20 seconds, and in that case stop returns -1.
  const int code = wait_exit(pid_);
  pid_ = -1;
  return code;
}

}  // namespace corvane::test
