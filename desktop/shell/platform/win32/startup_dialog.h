#pragma once
// The native box that tells a person why the program could not start: a program started from
// the Start menu has no standard error to read.
#include <string_view>

namespace corvane::shell::platform::win32 {

// Shows the reason and waits until it is dismissed; CORVANE_NO_DIALOG=1 keeps automation silent.
void show_startup_failure(std::string_view title, std::string_view reason);

}  // namespace corvane::shell::platform::win32
