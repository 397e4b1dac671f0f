#pragma once
// What the bridge can do on Windows, for the operations of bridge_operations.h.
#include <windows.h>

#include "bridge_operations.h"

namespace corvane::shell::platform::win32 {

PlatformActions bridge_actions(HWND window);

}  // namespace corvane::shell::platform::win32
