#pragma once
// The narrow boundary between the portable shell and a windowing backend (GTK + WebKitGTK
// or Win32 + WebView2). A backend opens the one window with its web view, serves the page's origin
// through `serve`, injects the page bridge with `bridge_key`, and hands every bridge message to
// `answer` with the platform actions that carry out what is granted. Only plain data and those
// actions cross this boundary.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_operations.h"

namespace corvane::shell::platform {

struct WindowSpec {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::vector<std::span<const unsigned char>> icons;  // PNG images, one per size
};

struct Resource {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ShellSpec {
  WindowSpec window;
  std::string application_id;  // names the per-user profile folders
  std::string application_name;
  std::string version;
  std::string language;  // of the web view's own controls, e.g. "zh-TW"
  std::string scheme;    // URL scheme answered through `serve`, e.g. "corvane"
  std::string origin;    // the page's origin, e.g. "corvane://app"
  std::string start_url;
  std::string bridge_key;
  bool debug_build = false;  // developer tools and the full context menu
};

struct ShellHooks {
  // Answers a request for a URL of `scheme`; nullopt for URLs outside the page's origin.
  std::function<std::optional<Resource>(std::string_view url)> serve;
  // True for URLs the web view may navigate to.
  std::function<bool(std::string_view url)> may_navigate;
  // The reply's text to a bridge message from the page at `page_url`; nullopt when the message
  // has no id to answer.
  std::function<std::optional<std::string>(std::string_view message, std::string_view page_url,
                                           const PlatformActions& actions)>
      answer;
};

// The machine's service origin as its administrator set it, unchecked, and where it was found.
struct ServiceOriginSetting {
  std::string value;
  std::string source;  // e.g. the file's path or the registry key
};
// Nullopt when none is set. A setting that cannot be read is named on standard error.
std::optional<ServiceOriginSetting> service_origin_setting();

// Runs the window until it is closed. Returns the reason when the shell cannot start.
std::optional<std::string> run(const ShellSpec& spec, const ShellHooks& hooks);

}  // namespace corvane::shell::platform
