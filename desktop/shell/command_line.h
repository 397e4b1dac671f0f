#pragma once
// What the program answers from its command line alone, before any window or display: the help
// and the version, so an administrator can ask a machine without a desktop session.
#include <optional>
#include <string>

namespace corvane::shell {

// The text to print before exiting 0, or nullopt to start the program. Other arguments (the
// automation flag WebDriver passes, say) are left to the platform.
std::optional<std::string> command_line_answer(int argc, const char* const* argv);

}  // namespace corvane::shell
