#pragma once
// Per-monitor DPI awareness, asked for at start rather than declared in the manifest, and the
// sizes that follow from a window's DPI.
#include <windows.h>

#include <string_view>

namespace corvane::shell::platform::win32 {

// Asks for per-monitor awareness v2, then per-monitor, then system awareness, taking the first
// the system grants. Returns the awareness the process has afterwards.
std::string_view ask_for_dpi_awareness();

// The awareness the calling thread runs with: "per-monitor-v2", "per-monitor", "system" or "unaware".
std::string_view current_dpi_awareness();

UINT dpi_of(HWND window);

// `logical` pixels at 96 DPI, in physical pixels at `dpi`.
int scaled(int logical, UINT dpi);

// The outer size of a window whose client area is width x height physical pixels.
SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace corvane::shell::platform::win32
