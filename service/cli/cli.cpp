/*
 * Parses the command line into a Command: a ServeOptions, InviteOptions, RevokeOptions,
 * VerifyOptions, BackupOptions or HelpRequest. Bad input throws UsageError. parse_command_line
 * picks a parser by argv[1], and each parser walks the remaining arguments with Arguments.
 * "--help" anywhere returns that command's help at once. Rules that involve several options are
 * checked after the loop. invite, revoke and backup share parse_text_options, which maps option
 * names to string members and requires every one. The help texts are constants here, and
 * environment_help is appended to the serve and top-level help.
 */
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/base_url.h"
#include "support/network.h"

namespace corvane::cli {
namespace {

// The names and defaults listed must match settings_from_env and Settings: 40, 30, Asia/Taipei,
// 32, 16, 5000 and 30000.
constexpr const char* environment_help = R"(
Environment:
  CORVANE_AI_API_KEY      key of an OpenAI-compatible model service; without it, drafts are
                          demonstration drafts and the page shows the demo badge
  CORVANE_AI_BASE_URL     that service's address (https, or http to loopback)
  CORVANE_AI_MODEL        the model to ask
  CORVANE_DEMO_CHUNK_MS   pause between demonstration chunks in ms (default 40)
  CORVANE_TOKEN_DAYS      days a sign-in lasts (default 30)
  CORVANE_TIMEZONE        the clinic's time zone for shown times (default Asia/Taipei)
  CORVANE_DB_CONNECTIONS  database connections open at most, and threads running requests;
                          more requests wait (default 32)
  CORVANE_DRAFT_THREADS   drafts written at once; more wait their turn (default 16)
  CORVANE_MAX_CONNECTIONS open connections at most; past it the longest-idle one is closed
                          (default: the descriptor limit less a reserve)
  CORVANE_HEAD_TIMEOUT_MS time for a whole request head in ms (default 5000)
  CORVANE_BODY_TIMEOUT_MS time for a whole request body from its start in ms (default 30000)
)";

constexpr const char* serve_help = R"(Usage: corvane-service serve [options]

Runs the record service.

Options:
  --listen HOST:PORT      address to listen on (default 127.0.0.1:8787; port 0 picks a free
                          port). Without TLS only loopback addresses are allowed.
  --db PATH|URL           SQLite database file (default corvane.db), or a PostgreSQL database
                          as postgresql://USER@HOST:PORT/NAME (libpq's URL, password from
                          ~/.pgpass or PGPASSWORD)
  --demo                  seed a demonstration clinic once, and print a fresh invitation code
                          for its doctor at every start
  --tls-cert FILE         certificate chain (PEM) for HTTPS; needs --tls-key
  --tls-key FILE          private key (PEM) for HTTPS
  --allow-origin ORIGIN   a page origin allowed to call the service (repeatable). Default:
                          corvane://app and http://127.0.0.1 or http://localhost on any port
  --trusted-proxy ADDRESS[/PREFIX]
                          a reverse proxy in front of the service, IPv4 or IPv6 (repeatable).
                          For requests from it, the client is the rightmost X-Forwarded-For
                          entry that is not a trusted proxy; the sign-in limit and the access
                          log count that address. From other peers the header is ignored.
  --help                  show this help
)";

constexpr const char* invite_help = R"(Usage: corvane-service invite --db PATH|URL --clinic NAME --doctor NAME

Creates the clinic if it does not exist and the doctor if the clinic has no doctor of that
name, gives the doctor a fresh invitation code and prints it alone on one line. Any earlier
code of that doctor stops working; sign-ins already made keep working.
)";

constexpr const char* revoke_help = R"(Usage: corvane-service revoke --db PATH|URL --clinic NAME --doctor NAME

Ends every sign-in of the doctor (a lost or stolen device, say): each of their tokens stops
working at once, in every service process on the database. Records the revocation in the audit
log and prints how many sign-ins it ended. Their invitation code is left as it is; issue a new
one with "invite" if that was taken too.
)";

constexpr const char* verify_help = R"(Usage: corvane-service verify --db PATH|URL [--heads FILE]

Checks a database without changing it: SQLite's integrity check (of a file), the hash chains of
the audit and access logs (one per clinic), the seal of every signed visit, every patient and
visit (with its revisions) against the state the audit log kept of it, and the triggers that keep
the history append-only. Prints one "broken: ..." line for each thing that does not hold (its
table and row, chain or trigger) and exits 1; or prints "ok: ..." with the counts and one
"head ..." line per chain (its clinic, rows and last hash) and exits 0. It may run while the
service runs.

  --heads FILE   the output of an earlier verify, kept off this machine: each chain must still
                 extend the head it had then. A chain rewritten, cut short or deleted since is
                 named, which the database alone cannot show.
)";

constexpr const char* backup_help = R"(Usage: corvane-service backup --db PATH --to FILE

Copies the database to FILE (which must not exist yet) while the service runs and writes: the
copy is the database as it stood when the backup began. Check the copy with "verify".
)";

constexpr const char* program_usage = R"(Usage: corvane-service COMMAND [options]

Commands:
  serve    run the record service
  invite   issue an invitation code for a doctor
  revoke   end every sign-in of a doctor
  verify   check a database's logs and signed records for tampering
  backup   copy a database while the service runs

Run "corvane-service COMMAND --help" for the options of a command.
)";

// Walks the arguments after the command, one "--name value" or "--flag" at a time.
class Arguments {
 public:
  // Skips the program name and the command; parse_command_line has already required argc >= 2. The
  // views point into argv and live as long as it does.
  Arguments(int argc, const char* const* argv) : args_(argv + 2, argv + argc) {}
  bool done() const { return next_ >= args_.size(); }
  // No bounds check here; every caller tests done() first.
  std::string_view take() { return args_[next_++]; }
  // The next argument is taken as the value even when it looks like an option: "--db --demo" sets
  // the database path to "--demo".
  std::string value(std::string_view name) {
    if (done()) throw UsageError(std::string(name) + " needs a value");
    return std::string(take());
  }

 private:
  std::vector<std::string_view> args_;
  std::size_t next_ = 0;
};

void parse_listen(const std::string& text, http::ListenOptions& listen) {
  // Splitting at the last colon lets "[::1]:8787" give host "::1" after the brackets are removed;
  // colon == 0 refuses ":8787".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw UsageError("--listen needs HOST:PORT, got \"" + text + "\"");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string_view port_text = std::string_view(text).substr(colon + 1);
  int port = -1;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Port 0 is allowed and means any free port; host.empty() catches "[]:80". Any non-digit in the
  // port, such as "80x", is refused by the end check.
  if (error != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535 || host.empty()) {
    throw UsageError("--listen needs HOST:PORT with a port from 0 to 65535, got \"" + text + "\"");
  }
  // Written only after every check, so a refused --listen leaves the earlier values.
  listen.host = host;
  listen.port = port;
}

http::AddressRange parse_trusted_proxy(const std::string& text) {
  const auto range = http::parse_address_range(text);
  if (!range) {
    throw UsageError("--trusted-proxy needs an IPv4 or IPv6 address, optionally with /PREFIX (0-32 or 0-128), got \"" +
                     text + "\"");
  }
  return *range;
}

Command parse_serve(Arguments args) {
  ServeOptions options;
  while (!args.done()) {
    const std::string_view arg = args.take();
    // Help returns at once, before any later argument or rule is checked. A repeated scalar option
    // keeps its last value; --allow-origin and --trusted-proxy accumulate.
    if (arg == "--help" || arg == "-h") return HelpRequest{std::string(serve_help) + environment_help};
    if (arg == "--listen") parse_listen(args.value(arg), options.listen);
    else if (arg == "--db") options.db_path = args.value(arg);
    else if (arg == "--demo") options.demo = true;
    else if (arg == "--tls-cert") options.listen.tls_cert = args.value(arg);
    else if (arg == "--tls-key") options.listen.tls_key = args.value(arg);
    else if (arg == "--allow-origin") options.listen.allowed_origins.push_back(args.value(arg));
    else if (arg == "--trusted-proxy") options.listen.trusted_proxies.push_back(parse_trusted_proxy(args.value(arg)));
    else throw UsageError("unknown option for serve: " + std::string(arg));
  }
  // Exactly one of the two given is an error; both or neither pass.
  if (options.listen.tls_cert.empty() != options.listen.tls_key.empty()) {
    throw UsageError("--tls-cert and --tls-key go together");
  }
  // Checked after the loop, so the order of --listen and the TLS options does not matter, and the
  // default host is judged too.
  if (options.listen.tls_cert.empty() && !support::is_loopback_host(options.listen.host)) {
    throw UsageError("refusing to listen on " + options.listen.host +
                     " without TLS: records would cross the network in the clear. Give --tls-cert and --tls-key, "
                     "or listen on a loopback address (127.0.0.1, ::1, localhost).");
  }
  return options;
}

// A command whose options are all "--name value" texts, every one of them required.
template <class Options>
Command parse_text_options(Arguments args, const char* help, std::string_view command,
                           std::initializer_list<std::pair<std::string_view, std::string Options::*>> fields) {
  Options options;
  while (!args.done()) {
    const std::string_view arg = args.take();
    if (arg == "--help" || arg == "-h") return HelpRequest{help};
    // A linear search over the few names this command accepts.
    const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == arg; });
    if (field == fields.end()) throw UsageError("unknown option for " + std::string(command) + ": " + std::string(arg));
    // A repeated option overwrites its earlier value.
    options.*(field->second) = args.value(arg);
  }
  std::string names;
  bool missing = false;
  // Every name goes into the message, whichever is missing. Three fields give "--db, --clinic and
  // --doctor"; two give "--db and --to".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, member] = *(fields.begin() + i);
    // An empty value, e.g. --db "", counts as missing.
    missing = missing || (options.*member).empty();
    names += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + std::string(name);
  }
  if (missing) throw UsageError(std::string(command) + " needs " + names);
  return options;
}

Command parse_invite(Arguments args) {
  return parse_text_options<InviteOptions>(
      std::move(args), invite_help, "invite",
      {{"--db", &InviteOptions::db_path}, {"--clinic", &InviteOptions::clinic}, {"--doctor", &InviteOptions::doctor}});
}

Command parse_revoke(Arguments args) {
  return parse_text_options<RevokeOptions>(
      std::move(args), revoke_help, "revoke",
      {{"--db", &RevokeOptions::db_path}, {"--clinic", &RevokeOptions::clinic}, {"--doctor", &RevokeOptions::doctor}});
}

Command parse_verify(Arguments args) {
  VerifyOptions options;
  while (!args.done()) {
    const std::string_view arg = args.take();
    if (arg == "--help" || arg == "-h") return HelpRequest{verify_help};
    if (arg == "--db") options.db_path = args.value(arg);
    else if (arg == "--heads") options.heads = args.value(arg);
    else throw UsageError("unknown option for verify: " + std::string(arg));
  }
  // --heads stays optional; only --db is required.
  if (options.db_path.empty()) throw UsageError("verify needs --db");
  return options;
}

Command parse_backup(Arguments args) {
  return parse_text_options<BackupOptions>(std::move(args), backup_help, "backup",
                                           {{"--db", &BackupOptions::db_path}, {"--to", &BackupOptions::to}});
}

}  // namespace

std::string program_help() { return std::string(program_usage) + environment_help; }

Command parse_command_line(int argc, const char* const* argv) {
  // Also guards Arguments, which starts at argv + 2.
  if (argc < 2) throw UsageError("no command given");
  const std::string_view command = argv[1];
  // "help" is accepted only as the command itself, not as a command's option.
  if (command == "--help" || command == "-h" || command == "help") return HelpRequest{program_help()};
  if (command == "serve") return parse_serve(Arguments(argc, argv));
  if (command == "invite") return parse_invite(Arguments(argc, argv));
  if (command == "revoke") return parse_revoke(Arguments(argc, argv));
  if (command == "verify") return parse_verify(Arguments(argc, argv));
  if (command == "backup") return parse_backup(Arguments(argc, argv));
  throw UsageError("unknown command: " + std::string(command));
}

}  // namespace corvane::cli
