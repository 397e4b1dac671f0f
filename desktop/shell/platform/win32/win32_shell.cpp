// The Win32 + WebView2 backend: one window, one web view from the system's WebView2 runtime,
// the page's own scheme.
#include "win32_shell.h"

#include <commctrl.h>
#include <shlobj.h>

#include "dpi_awareness.h"
#include "environment_options.h"
#include "main_window.h"
#include "startup_dialog.h"
#include "startup_error.h"
#include "text.h"
#include "web_view.h"

namespace corvane::shell::platform {
namespace win32 {
namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader ships beside the executable; it is looked for there and nowhere else.
std::wstring beside_executable(const wchar_t* file) {
  // The buffer starts at MAX_PATH; GetModuleFileNameW returns the full buffer size when the path
  // is cut short, so the buffer doubles until the returned length fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const auto length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Everything up to and including the last backslash is the executable's folder; the file name is
  // appended to it.
  return path.substr(0, path.find_last_of(L'\\') + 1) + file;
}

// %LOCALAPPDATA%\<application id>: the profile, which keeps the page's local storage.
std::wstring profile_folder(const ShellSpec& spec) {
  PWSTR local = nullptr;
  std::wstring folder;
  // If the folder lookup fails the result stays empty, and create_environment then passes no
  // user-data folder to the runtime.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = std::wstring(local) + L"\\" + widen(spec.application_id);
  }
  // CoTaskMemFree accepts null, so this single call covers both outcomes of the lookup.
  CoTaskMemFree(local);
  return folder;
}

void on_controller(Shell& shell, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    // A reported success with no controller is treated as E_FAIL, so the error text always carries
    // a failing code.
    fail(shell, web_view_error(static_cast<std::uint32_t>(FAILED(result) ? result : E_FAIL)));
    return;
  }
  shell.controller = controller;
  // The view is taken before set_up_web_view, which uses shell.view throughout.
  shell.controller->get_CoreWebView2(&shell.view);
  set_up_web_view(shell);
  // Focus moves into the page so typing works at once, without a click.
  shell.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Minimised, the page is hidden and the runtime is asked to give memory back; its scripts keep
// running, so a draft still streams in.
void follow_minimised(Shell& shell, bool minimised) {
  shell.controller->put_IsVisible(!minimised);
  // The memory target needs the newer view interface; on a runtime without it only the visibility
  // changes.
  if (ComPtr<ICoreWebView2_19> view; SUCCEEDED(shell.view.As(&view))) {
    view->put_MemoryUsageTargetLevel(minimised ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
  }
}

HWND open_window(Shell& shell) {
  return create_main_window(shell.spec.window,
                            {.resized =
                                 [&shell](HWND window) {
                                   // The window can be resized before the controller exists, for
                                   // example when ShowWindow runs in on_environment, so the
                                   // callback does nothing until on_controller has stored one.
                                   if (!shell.controller) return;
                                   const bool minimised = IsIconic(window);
                                   follow_minimised(shell, minimised);
                                   // A minimised window's client rectangle is empty, so the bounds
                                   // are left as they were for the restore instead of shrinking to
                                   // nothing.
                                   if (minimised) return;
                                   RECT bounds;
                                   GetClientRect(window, &bounds);
                                   shell.controller->put_Bounds(bounds);
                                 },
                             .focused =
                                 [&shell](HWND) {
                                   // When the window gains focus it hands the focus on to the
                                   // page, once a controller exists.
                                   if (shell.controller) {
                                     shell.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                                   }
                                 }});
}

// The window opens once the runtime is there, so a missing runtime shows no empty window.
void on_environment(Shell& shell, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    // As in on_controller, a success with no environment counts as E_FAIL; environment_error
    // builds the text that names the runtime.
    fail(shell, environment_error(static_cast<std::uint32_t>(FAILED(result) ? result : E_FAIL)));
    return;
  }
  shell.environment = environment;
  shell.window = open_window(shell);
  if (!shell.window) {
    // GetLastError is read right after the failed window creation and turned into an HRESULT for
    // the message.
    fail(shell, window_error(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()))));
    return;
  }
  ShowWindow(shell.window, SW_SHOWDEFAULT);
  // The controller is created asynchronously for this window; on_controller continues the start
  // once it is ready.
  shell.environment->CreateCoreWebView2Controller(
      shell.window,
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([&shell](HRESULT result,
                                                                                  ICoreWebView2Controller* controller) {
        on_controller(shell, result, controller);
        return S_OK;
      }).Get());
}

// Starts creating the environment; the reason when it cannot even begin.
std::optional<std::string> create_environment(Shell& shell) {
  // The loader is loaded by its full path in the executable's folder and the creation function is
  // looked up by name, so a missing DLL or a missing export becomes a loader error with its code.
  HMODULE loader = LoadLibraryW(beside_executable(L"WebView2Loader.dll").c_str());
  if (!loader) return loader_error(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
  const auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return loader_error(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
  const auto options = environment_options(
      {.language = widen(shell.spec.language), .scheme = widen(shell.spec.scheme), .origin = widen(shell.spec.origin)});
  const auto folder = profile_folder(shell.spec);
  // A failing HRESULT here is returned at once as the reason; on success start_and_run enters the
  // message loop, in which on_environment runs later.
  const HRESULT result = create(
      nullptr, folder.empty() ? nullptr : folder.c_str(), options.Get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([&shell](
                                                                              HRESULT result,
                                                                              ICoreWebView2Environment* environment) {
        on_environment(shell, result, environment);
        return S_OK;
      }).Get());
  if (FAILED(result)) return environment_error(static_cast<std::uint32_t>(result));
  return std::nullopt;
}

void run_message_loop() {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

void fail(Shell& shell, std::string reason) {
  // Only the first reason is kept, so a later failure during the shutdown does not replace the one
  // that caused it.
  if (!shell.error) shell.error = std::move(reason);
  // When a window exists it is destroyed; before one exists, PostQuitMessage ends run_message_loop
  // directly.
  if (shell.window) {
    DestroyWindow(shell.window);
  } else {
    PostQuitMessage(0);
  }
}

namespace {

std::optional<std::string> start_and_run(const ShellSpec& spec, const ShellHooks& hooks) {
  // DPI awareness and the common controls are set up before any window is made.
  ask_for_dpi_awareness();
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // WebView2 needs a single-threaded apartment, so COM is initialised that way on this thread
  // first.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return "無法初始化 COM";

  // The Shell lives in this stack frame and every callback captures it by reference, so it must
  // outlive the message loop.
  Shell shell{spec, hooks};
  auto error = create_environment(shell);
  // The loop runs only when creation began; it ends on the quit message, and shell.error then
  // tells whether a failure caused that.
  if (!error) {
    run_message_loop();
    error = shell.error;
  }
  // The controller is closed, then the view, controller and environment are released in that
  // order, all before COM is uninitialised.
  if (shell.controller) shell.controller->Close();
  shell.view.Reset();
  shell.controller.Reset();
  shell.environment.Reset();
  CoUninitialize();
  return error;
}

}  // namespace
}  // namespace win32

std::optional<std::string> run(const ShellSpec& spec, const ShellHooks& hooks) {
  auto error = win32::start_and_run(spec, hooks);
  // Any error, whether from start-up or from a later fail, is shown in a box titled with the
  // window's title and is also returned to the caller.
  if (error) win32::show_startup_failure(spec.window.title, *error);
  return error;
}

}  // namespace corvane::shell::platform
