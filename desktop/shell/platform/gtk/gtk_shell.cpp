// The GTK 3 + WebKitGTK backend: one window, one web view, the page's own scheme.
#include "gtk_shell.h"

#include "gtk_bridge.h"
#include "gtk_context_menu.h"
#include "gtk_dialogs.h"
#ifdef CORVANE_AUTOMATION
#include "gtk_automation.h"
#endif

namespace corvane::shell::platform {
namespace gtk {
namespace {

// Answers every request for the page's scheme through hooks.serve. A URL it rejects fails with
// G_IO_ERROR_NOT_FOUND. Otherwise the body goes back with status 200, the resource's content type
// and its extra headers.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto resource = shell.hooks.serve(webkit_uri_scheme_request_get_uri(request));
  if (!resource) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the application");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // g_bytes_new copies the body, so the stream does not depend on resource after this function
  // returns.
  g_autoptr(GBytes) bytes = g_bytes_new(resource->body.data(), resource->body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource->body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, resource->content_type.c_str());
  // The content type goes in the headers too: set_content_type alone drops the charset from them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", resource->content_type.c_str());
  for (const auto& [name, value] : resource->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// The view stays on the page: navigations elsewhere (links, dropped files) and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // New windows are refused whatever their URL.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decision types, such as responses, get WebKit's default handling because this returns
  // FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A navigation with no URI is refused. Otherwise may_navigate alone decides, for links and for
  // the start load alike.
  if (uri && shell.hooks.may_navigate(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// No zoom: Ctrl with the wheel and touchpad pinches never reach the view.
gboolean block_ctrl_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Returning TRUE stops the event, so only scrolling with Ctrl held is blocked. Plain scrolling
  // passes.
  return (event->state & GDK_CONTROL_MASK) != 0;
}

// The generic event signal runs before the specific ones, so returning TRUE here keeps pinches
// from the view.
gboolean block_pinch(GtkWidget*, GdkEvent* event, gpointer) { return event->type == GDK_TOUCHPAD_PINCH; }

// Reloads start_url rather than the address the page was on when its process ended.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  webkit_web_view_load_uri(view, static_cast<Shell*>(data)->spec.start_url.c_str());
}

// Keeps the profile and cache in per-user folders named by application_id. With the XDG defaults
// these are ~/.local/share/<id> and ~/.cache/<id>.
WebKitWebContext* new_context(const ShellSpec& spec) {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), spec.application_id.c_str(), nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), spec.application_id.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // WebKit takes a NULL-terminated array. Only the one language from the spec is given.
  const char* languages[] = {spec.language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  return context;
}

WebKitSettings* new_settings(const ShellSpec& spec) {
  WebKitSettings* settings = webkit_settings_new();
  // Software rendering keeps the web process about 60 MB smaller on these machines.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Developer tools are available only when debug_build is set.
  webkit_settings_set_enable_developer_extras(settings, spec.debug_build);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

// PNGs that fail to decode or close are skipped. Each kept pixbuf gets its own reference, because
// the loader holding it is freed at the end of each pass.
GList* icon_list(const WindowSpec& window) {
  GList* icons = nullptr;
  for (const auto& png : window.icons) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader, nullptr)) {
      continue;
    }
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
  }
  return icons;
}

GtkWindow* new_window(const WindowSpec& spec) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry limits{};
  limits.min_width = spec.min_width;
  limits.min_height = spec.min_height;
  // Only a minimum size is set. The window can grow without limit.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  GList* icons = icon_list(spec);
  gtk_window_set_icon_list(window, icons);
  // The window holds its own references to the icons, so the list and the references taken in
  // icon_list are released here.
  g_list_free_full(icons, g_object_unref);
  return window;
}

// Creating the view starts WebKit's graphics set-up and its processes, which would hold the
// window back by a few hundred milliseconds if done before it is shown.
gboolean add_web_view(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  g_autoptr(WebKitWebContext) context = new_context(shell.spec);
  // &shell stays valid for the handler because run's Shell lives until gtk_main returns.
  webkit_web_context_register_uri_scheme(context, shell.spec.scheme.c_str(), serve_request, &shell, nullptr);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  // The bridge script and message handler go into the content manager before the view is built
  // with it.
  install_bridge(content, shell);
  g_autoptr(WebKitSettings) settings = new_settings(shell.spec);
  bool automated = false;
#ifdef CORVANE_AUTOMATION
  automated = allow_automation(context, shell);
#endif
  // The view is built through g_object_new so that is-controlled-by-automation, a construct-time
  // property, can be set with the other properties.
  shell.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", automated, nullptr));
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(shell.view, "scroll-event", G_CALLBACK(block_ctrl_scroll), nullptr);
  g_signal_connect(shell.view, "event", G_CALLBACK(block_pinch), nullptr);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(reload_after_crash), &shell);
  // Removes the view's drop target, so dragged files are not taken at all.
  gtk_drag_dest_unset(GTK_WIDGET(shell.view));
  use_native_script_dialogs(shell);
  // Debug builds keep WebKit's full context menu.
  if (!shell.spec.debug_build) limit_context_menu(shell);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  gtk_widget_show(GTK_WIDGET(shell.view));
  // Added to a window already shown, the view does not get the keyboard by itself.
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  // The load starts last, after decide_policy and the other handlers are connected, so even the
  // first navigation goes through them.
  webkit_web_view_load_uri(shell.view, shell.spec.start_url.c_str());
  // Removing the idle source makes this run exactly once.
  return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace gtk

std::optional<std::string> run(const ShellSpec& spec, const ShellHooks& hooks) {
  g_set_prgname(spec.application_id.c_str());
  g_set_application_name(spec.application_name.c_str());
  g_autoptr(GError) error = nullptr;
  // With no arguments, GTK reads no command line. Failure here usually means no display could be
  // opened.
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    return error ? std::string(error->message) : std::string("cannot open a display");
  }

  // Every handler that was given &shell depends on this stack object living until gtk_main returns
  // below.
  gtk::Shell shell{spec, hooks};
  // The window is mapped first, the web view after it (see add_web_view).
  shell.window = gtk::new_window(spec.window);
  // Closing the window ends gtk_main, and run then returns nullopt.
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(GTK_WIDGET(shell.window));
  // The flush sends the window to the display server before the costly web view set-up runs.
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(shell.window)));

  // The view is made once the window's own first events are handled.
  g_idle_add_full(G_PRIORITY_HIGH, gtk::add_web_view, &shell, nullptr);
  gtk_main();
  return std::nullopt;
}

}  // namespace corvane::shell::platform
