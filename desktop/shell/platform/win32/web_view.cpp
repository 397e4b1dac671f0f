/*
 * Configures a freshly created WebView2 view, connects its events to the shell's hooks and then
 * loads the start page. set_up_web_view applies the settings and sizes the controller to the
 * window. It registers handlers for resource requests under the page origin (answered by
 * hooks.serve), string web messages (hooks.answer), navigations (hooks.may_navigate), new-window
 * requests (swallowed) and process failures. It then adds the bridge script and navigates only
 * once that script is in place. Each handler that uses the Shell captures it by reference, so the
 * Shell must outlive the view.
 */
#include "web_view.h"

#include <shlwapi.h>

#include "bridge_actions.h"
#include "bridge_script.h"
#include "context_menu.h"
#include "script_dialogs.h"
#include "startup_error.h"
#include "text.h"

namespace corvane::shell::platform::win32 {
namespace {

template <typename Interface, typename Function>
void listen(Function&& function, HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Interface*, EventRegistrationToken*),
            ICoreWebView2* view) {
  // The registration token is not kept, so nothing here removes the handler again.
  EventRegistrationToken token;
  (view->*add)(handler<Interface>(std::forward<Function>(function)).Get(), &token);
}

void apply_settings(Shell& shell) {
  ComPtr<ICoreWebView2Settings> settings;
  // Without the settings object nothing is changed, and the view keeps the runtime's defaults.
  if (FAILED(shell.view->get_Settings(&settings))) return;
  settings->put_AreDevToolsEnabled(shell.spec.debug_build);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  // The page's alert, confirm and prompt go to the program's own dialogs, set up by
  // use_native_script_dialogs in handle_events, not to the runtime's.
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // No host objects reach the page; the bridge runs only through string web messages, which
  // on_message answers.
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  // Reload, print, find and the other browser shortcuts: a reload would lose unsent notes.
  if (ComPtr<ICoreWebView2Settings3> keys; SUCCEEDED(settings.As(&keys)))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  // The newer settings interfaces are queried one by one; on a runtime that lacks one, As fails
  // and that setting keeps its default.
  if (ComPtr<ICoreWebView2Settings5> pinch; SUCCEEDED(settings.As(&pinch))) pinch->put_IsPinchZoomEnabled(FALSE);
  if (ComPtr<ICoreWebView2Settings6> swipe; SUCCEEDED(settings.As(&swipe))) swipe->put_IsSwipeNavigationEnabled(FALSE);
  // Refusing files dropped from outside is a controller setting, not a view setting, hence the
  // query on shell.controller.
  if (ComPtr<ICoreWebView2Controller4> drops; SUCCEEDED(shell.controller.As(&drops)))
    drops->put_AllowExternalDrop(FALSE);
}

std::wstring response_headers(const Resource& resource) {
  // Content-Type comes first and each extra header follows after a CRLF. For example, type
  // "text/css; charset=utf-8" with header X: y gives "Content-Type: text/css; charset=utf-8\r\nX:
  // y".
  std::string headers = "Content-Type: " + resource.content_type;
  for (const auto& [name, value] : resource.headers) headers += "\r\n" + name + ": " + value;
  return widen(headers);
}

HRESULT serve(Shell& shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  // An unreadable request is left without a response; this handler returns S_OK in every case.
  if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return S_OK;
  // hooks.serve decides what the URI maps to; no resource means a 404 with no headers.
  const auto resource = shell.hooks.serve(narrow(take_com_string(uri)));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (resource) {
    ComPtr<IStream> body;
    // Attach takes over the reference SHCreateMemStream returns, so the ComPtr releases the
    // stream.
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(resource->body.data()),
                                  static_cast<UINT>(resource->body.size())));
    shell.environment->CreateWebResourceResponse(body.Get(), 200, L"OK", response_headers(*resource).c_str(),
                                                 &response);
  } else {
    shell.environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response);
  }
  if (response) args->put_Response(response.Get());
  return S_OK;
}

// A message that is not a string, or has no id, is left unanswered: there is nothing to answer.
HRESULT on_message(Shell& shell, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR text = nullptr;
  // The source URI, the page that sent the message, goes to hooks.answer with the text, so the
  // answer can depend on which page asked.
  if (FAILED(args->get_Source(&source))) return S_OK;
  const auto page = narrow(take_com_string(source));
  // TryGetWebMessageAsString fails for a message posted as JSON rather than as a string, so such a
  // message ends here.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  const auto reply = shell.hooks.answer(narrow(take_com_string(text)), page, bridge_actions(shell.window));
  // An empty result from hooks.answer means nothing is posted; otherwise the reply goes back to
  // the view that sent the message.
  if (reply) sender->PostWebMessageAsString(widen(*reply).c_str());
  return S_OK;
}

HRESULT on_navigation(Shell& shell, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  // A URI that cannot be read cancels the navigation, just as one refused by hooks.may_navigate
  // does.
  if (FAILED(args->get_Uri(&uri)) || !shell.hooks.may_navigate(narrow(take_com_string(uri)))) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT on_process_failed(Shell& shell, ICoreWebView2ProcessFailedEventArgs* args) {
  // The kind starts as a browser exit, so if it cannot be read the failure is handled as that case
  // and the program ends.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    // A renderer that exited or stopped responding is answered by loading the start page again;
    // other kinds besides a browser exit are ignored.
    shell.view->Navigate(widen(shell.spec.start_url).c_str());
  } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // With the browser process gone the view cannot go on, so the program ends with this reason.
    fail(shell, "Microsoft Edge WebView2 執行階段意外結束，請重新開啟 Corvane");
  }
  return S_OK;
}

void handle_events(Shell& shell) {
  auto* view = shell.view.Get();
  const auto filter = widen(shell.spec.origin + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  listen<ICoreWebView2WebResourceRequestedEventHandler>(
      [&shell](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(shell, args); },
      &ICoreWebView2::add_WebResourceRequested, view);
  listen<ICoreWebView2WebMessageReceivedEventHandler>(
      [&shell](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return on_message(shell, sender, args);
      },
      &ICoreWebView2::add_WebMessageReceived, view);
  listen<ICoreWebView2NavigationStartingEventHandler>(
      [&shell](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(shell, args); },
      &ICoreWebView2::add_NavigationStarting, view);
  // Marking a new-window request handled without supplying a window means no second window opens.
  listen<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); },
      &ICoreWebView2::add_NewWindowRequested, view);
  listen<ICoreWebView2ProcessFailedEventHandler>(
      [&shell](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(shell, args); },
      &ICoreWebView2::add_ProcessFailed, view);
  use_native_script_dialogs(shell);
  // Release builds also narrow the context menu; debug builds keep the full one, alongside
  // DevTools.
  if (!shell.spec.debug_build) limit_context_menu(shell);
}

}  // namespace

void set_up_web_view(Shell& shell) {
  apply_settings(shell);
  handle_events(shell);
  RECT bounds;
  GetClientRect(shell.window, &bounds);
  // The view fills the window's client area now; later sizes come from the window's resize
  // callback.
  shell.controller->put_Bounds(bounds);
  // The bridge is added asynchronously; the page loads only once it is in place.
  const auto script = widen(bridge_script(BridgeTransport::webview2, shell.spec.origin, shell.spec.bridge_key));
  // Navigation waits for the completion handler so that the bridge script is registered before the
  // first document is created.
  shell.view->AddScriptToExecuteOnDocumentCreated(
      script.c_str(),
      handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&shell](HRESULT result, LPCWSTR) {
        if (FAILED(result)) {
          // If the bridge cannot be added, the program ends with the runtime's code instead of
          // showing the page without it.
          fail(shell, web_view_error(static_cast<std::uint32_t>(result)));
        } else {
          shell.view->Navigate(widen(shell.spec.start_url).c_str());
        }
        return S_OK;
      }).Get());
}

}  // namespace corvane::shell::platform::win32
