#pragma once
// alert(), confirm(), prompt() and the leave-page question as the native "Corvane" dialog.
#include "win32_shell.h"

namespace corvane::shell::platform::win32 {

void use_native_script_dialogs(Shell& shell);

}  // namespace corvane::shell::platform::win32
