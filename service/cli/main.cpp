// corvane-service: the record service of Corvane, and the operator's tools beside it.
#include <sys/stat.h>

#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace corvane::cli;
  // What any command creates (a database, its -wal and -shm files, a backup copy) holds patients'
  // records: readable by the user running it alone, as the service's state folder is.
  umask(0077);
  try {
    const Command command = parse_command_line(argc, argv);
    if (const auto* help = std::get_if<HelpRequest>(&command)) {
      std::cout << help->text;
      return 0;
    }
    if (const auto* serve = std::get_if<ServeOptions>(&command)) return run_serve(*serve);
    if (const auto* verify = std::get_if<VerifyOptions>(&command)) return run_verify(*verify);
    if (const auto* revoke = std::get_if<RevokeOptions>(&command)) return run_revoke(*revoke);
    if (const auto* backup = std::get_if<BackupOptions>(&command)) return run_backup(*backup);
    return run_invite(std::get<InviteOptions>(command));
  } catch (const UsageError& error) {
    std::cerr << "corvane-service: " << error.what() << "\n(run corvane-service --help for usage)" << std::endl;
    return 2;
  }
}
