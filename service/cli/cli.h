#pragma once
// The command line: "serve" runs the service, "invite" issues an invitation code, "revoke" ends a
// doctor's sign-ins, "verify" checks a database's records and logs, "backup" copies a database
// while the service runs.
#include <stdexcept>
#include <string>
#include <variant>

#include "http/http_server.h"

namespace corvane::cli {

struct ServeOptions {
  http::ListenOptions listen;
  std::string db_path = "corvane.db";
  bool demo = false;
};

struct InviteOptions {
  std::string db_path;
  std::string clinic;
  std::string doctor;
};

struct RevokeOptions {
  std::string db_path;
  std::string clinic;
  std::string doctor;
};

struct VerifyOptions {
  std::string db_path;
  std::string heads;  // an earlier verify's output whose chain heads the database must extend
};

struct BackupOptions {
  std::string db_path;
  std::string to;
};

// Text to print and exit 0 with.
struct HelpRequest {
  std::string text;
};

using Command = std::variant<HelpRequest, ServeOptions, InviteOptions, RevokeOptions, VerifyOptions, BackupOptions>;

// A command line that cannot be run; the message says what is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Command parse_command_line(int argc, const char* const* argv);

std::string program_help();

}  // namespace corvane::cli
