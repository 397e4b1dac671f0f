#pragma once
// The narrow boundary between the portable shell and a windowing backend (GTK + WebKitGTK
// today). A backend opens the one window with its web view, serves the page's origin through
// `serve`, installs the page bridge with `bridge_key`, asks `decide` about every bridge message
// and carries out what it grants. Only plain data crosses this boundary.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_call.h"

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
  std::string scheme;  // URL scheme answered through `serve`, e.g. "corvane"
  std::string origin;  // the page's origin, e.g. "corvane://app"
  std::string start_url;
  std::string bridge_key;
  bool debug_build = false;  // developer tools and the full context menu
};

struct ShellHooks {
  // Answers a request for a URL of `scheme`; nullopt for URLs outside the page's origin.
  std::function<std::optional<Resource>(std::string_view url)> serve;
  // True for URLs the web view may navigate to.
  std::function<bool(std::string_view url)> may_navigate;
  std::function<BridgeDecision(const BridgeCall&)> decide;
};

// Runs the window until it is closed. Returns the reason when the shell cannot start.
std::optional<std::string> run(const ShellSpec& spec, const ShellHooks& hooks);

}  // namespace corvane::shell::platform
