/*
 * Creates and runs the program's top-level window. create_main_window registers the class,
 * allocates a WindowState with the minimum size and callbacks, and passes it through
 * CreateWindowExW. window_procedure stores it in GWLP_USERDATA at WM_NCCREATE and deletes it at
 * WM_NCDESTROY, so the window owns it from then on. post_task carries heap-allocated functions to
 * the window's thread through a private message, which frees each one after running it.
 */
#include "main_window.h"

#include "dpi_awareness.h"
#include "resource_ids.h"
#include "text.h"

namespace corvane::shell::platform::win32 {
namespace {

constexpr wchar_t class_name[] = L"CorvaneMainWindow";
// A WM_APP-range id cannot collide with system messages.
constexpr UINT run_task_message = WM_APP + 1;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;

struct WindowState {
  int min_width;
  int min_height;
  WindowEvents events;
};

// This is null before WM_NCCREATE stores the pointer and after WM_NCDESTROY clears it, so handlers
// test it first.
WindowState* state_of(HWND window) { return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = state_of(window);
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    // WM_GETMINMAXINFO arrives even before WM_NCCREATE; with state still null, the default limits
    // apply.
    case WM_GETMINMAXINFO:
      if (state) {
        const auto dpi = dpi_of(window);
        // The minimum client size is scaled, then grown by the frame: 400 x 300 logical pixels at
        // 120 DPI become a 500 x 375 client area plus borders.
        const auto least = outer_size(scaled(state->min_width, dpi), scaled(state->min_height, dpi), window_style,
                                      window_ex_style, dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The system's suggested rectangle is used as given, so the window takes the size meant for
      // the new monitor's DPI.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (state && state->events.resized) state->events.resized(window);
      return 0;
    case WM_SETFOCUS:
      if (state && state->events.focused) state->events.focused(window);
      return 0;
    case run_task_message: {
      // The function was allocated by post_task; deleting it after running makes this message its
      // only owner.
      auto* task = reinterpret_cast<std::function<void()>*>(lparam);
      (*task)();
      delete task;
      return 0;
    }
    case WM_DESTROY:
      // The quit message ends the thread's GetMessage loop.
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // The pointer is cleared before the delete, so any later message reads null rather than
      // freed memory.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete state;
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HICON load_icon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(CORVANE_ICON), IMAGE_ICON,
                                       GetSystemMetrics(width_metric), GetSystemMetrics(height_metric),
                                       LR_DEFAULTCOLOR));
}

bool register_class(HINSTANCE instance) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hIcon = load_icon(instance, SM_CXICON, SM_CYICON);
  type.hIconSm = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = class_name;
  // A second call in the same process finds the class already registered, which counts as success.
  return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND create_main_window(const WindowSpec& spec, WindowEvents events) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!register_class(instance)) return nullptr;
  // Passed as lpCreateParams, where WM_NCCREATE picks it up.
  auto* state = new WindowState{spec.min_width, spec.min_height, std::move(events)};
  HWND window = CreateWindowExW(window_ex_style, class_name, widen(spec.title).c_str(), window_style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, state);
  if (!window) {
    delete state;
    return nullptr;
  }
  // The size is known only once the window is on a monitor, whose DPI it follows.
  const auto dpi = dpi_of(window);
  // For example, 1024 x 768 logical pixels at 144 DPI give a 1536 x 1152 client area, which is
  // then grown by the frame.
  const auto size = outer_size(scaled(spec.width, dpi), scaled(spec.height, dpi), window_style, window_ex_style, dpi);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

bool post_task(HWND window, std::function<void()> task) {
  auto* queued = new std::function<void()>(std::move(task));
  // If posting fails the message never arrives, so the function must be freed here.
  if (PostMessageW(window, run_task_message, 0, reinterpret_cast<LPARAM>(queued))) return true;
  delete queued;
  return false;
}

bool set_always_on_top(HWND window, bool on_top) {
  // Only the z-order changes; the flags keep position, size and activation as they are.
  return SetWindowPos(window, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
}

}  // namespace corvane::shell::platform::win32
