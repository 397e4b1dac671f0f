#pragma once
// The program's one top-level window: title, size in logical pixels scaled by its monitor's
// DPI, a minimum size, the icon from the resources; the system chooses where it goes.
#include <windows.h>

#include <functional>

#include "platform/shell_platform.h"

namespace corvane::shell::platform::win32 {

struct WindowEvents {
  std::function<void(HWND)> resized;  // the client area changed size
  std::function<void(HWND)> focused;  // the window got the keyboard focus
};

// Creates the window hidden; nullptr on failure. Closing it ends the thread's message loop.
HWND create_main_window(const WindowSpec& spec, WindowEvents events);

// Runs `task` on the window's thread, from its message loop. False when it cannot be queued.
bool post_task(HWND window, std::function<void()> task);

bool set_always_on_top(HWND window, bool on_top);

}  // namespace corvane::shell::platform::win32
