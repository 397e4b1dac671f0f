// corvane-service: the record service of Corvane, and the tool that issues invitation codes.
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  using namespace corvane::service;
  try {
    const Command command = parse_command_line(argc, argv);
    if (const auto* help = std::get_if<HelpRequest>(&command)) {
      std::cout << help->text;
      return 0;
    }
    if (const auto* serve = std::get_if<ServeOptions>(&command)) return run_serve(*serve);
    return run_invite(std::get<InviteOptions>(command));
  } catch (const UsageError& error) {
    std::cerr << "corvane-service: " << error.what() << "\n(run corvane-service --help for usage)" << std::endl;
    return 2;
  }
}
