/*
 * Scans the arguments in order and answers the first --version, --help or -h with its text; any
 * other argument is passed over.
 */
#include "command_line.h"

#include <string_view>

#include "app_config.h"

namespace corvane::shell {

std::optional<std::string> command_line_answer(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name; with "-h --version" the help wins because it comes
  // first.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") { return std::string(config::product_name) + " " + std::string(config::version) + "\n"; }
    if (arg == "--help" || arg == "-h") {
      return "Usage: corvane [--help | --version]\n\n" + std::string(config::window_title) +
             ": opens the window where the doctor writes, checks and signs visit records with a\n"
             "Corvane record service.\n\n"
             "  --help     show this help and exit\n"
             "  --version  show the program's version and exit\n";
    }
  }
  return std::nullopt;
}

}  // namespace corvane::shell
