/*
 * Gets the best DPI awareness the running Windows grants and reports what the thread ended up
 * with, then turns logical sizes into physical ones for a window's DPI. Newer user32 functions are
 * looked up at run time, and each method falls back when a lookup yields null.
 * SetProcessDpiAwarenessContext falls back to shcore's SetProcessDpiAwareness, then to
 * SetProcessDPIAware. GetDpiForWindow falls back to the screen's LOGPIXELSX, and
 * AdjustWindowRectExForDpi to AdjustWindowRectEx.
 */
#include "dpi_awareness.h"

namespace corvane::shell::platform::win32 {
namespace {

// Each entry point is looked up, since older Windows versions lack the newer ones.
template <typename Function>
Function user32(const char* name) {
  // user32.dll is already loaded, since this file calls its functions directly, so no LoadLibrary
  // is needed. A missing export gives nullptr.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetThreadContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
using ContextsEqual = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
using AwarenessOf = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
using DpiForWindow = UINT(WINAPI*)(HWND);
using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SetProcessAwareness = HRESULT(WINAPI*)(int);

constexpr int process_per_monitor_dpi_aware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE of shcore

bool ask_shcore_per_monitor() {
  // The library is never freed, so the function pointer taken from it stays valid.
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (!shcore) return false;
  const auto set =
      reinterpret_cast<SetProcessAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  return set && SUCCEEDED(set(process_per_monitor_dpi_aware));
}

}  // namespace

std::string_view ask_for_dpi_awareness() {
  if (const auto set = user32<SetContext>("SetProcessDpiAwarenessContext")) {
    // If V2 is refused, per-monitor v1 is tried; its result is ignored because the outcome is read
    // back below.
    if (!set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  } else if (!ask_shcore_per_monitor()) {
    SetProcessDPIAware();
  }
  // The awareness is read back rather than inferred from the calls, so the caller learns what was
  // granted even when every request failed.
  return current_dpi_awareness();
}

std::string_view current_dpi_awareness() {
  const auto thread_context = user32<GetThreadContext>("GetThreadDpiAwarenessContext");
  const auto equal = user32<ContextsEqual>("AreDpiAwarenessContextsEqual");
  const auto awareness_of = user32<AwarenessOf>("GetAwarenessFromDpiAwarenessContext");
  // Without these functions only IsProcessDPIAware is left, and it cannot tell per-monitor from
  // system awareness.
  if (!thread_context || !equal || !awareness_of) return IsProcessDPIAware() ? "system" : "unaware";
  const auto context = thread_context();
  // V2 needs an equality test, since GetAwarenessFromDpiAwarenessContext reports it as plain
  // per-monitor.
  if (equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return "per-monitor-v2";
  switch (awareness_of(context)) {
    case DPI_AWARENESS_PER_MONITOR_AWARE:
      return "per-monitor";
    case DPI_AWARENESS_SYSTEM_AWARE:
      return "system";
    default:
      return "unaware";
  }
}

UINT dpi_of(HWND window) {
  if (const auto for_window = user32<DpiForWindow>("GetDpiForWindow")) return for_window(window);
  // The screen DC gives the system DPI, which is the same for every window.
  HDC screen = GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  return dpi;
}

// MulDiv rounds to the nearest integer: 800 logical pixels at 144 DPI give 800 * 144 / 96 = 1200.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  // The client rectangle is grown by the frame that the style adds; FALSE means there is no menu
  // bar.
  RECT frame{0, 0, width, height};
  if (const auto adjust = user32<AdjustForDpi>("AdjustWindowRectExForDpi")) {
    adjust(&frame, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace corvane::shell::platform::win32
