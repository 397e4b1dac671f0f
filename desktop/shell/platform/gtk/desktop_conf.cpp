// Linux keeps the machine's service origin in /etc/corvane/desktop.conf, or in the file that
// CORVANE_DESKTOP_CONF names (for administrators and tests).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app_config.h"
#include "platform/shell_platform.h"
#include "service_origin.h"

namespace corvane::shell::platform {

std::optional<ServiceOriginSetting> service_origin_setting() {
  const char* named = std::getenv("CORVANE_DESKTOP_CONF");
  const std::string path = named && *named ? named : "/etc/corvane/desktop.conf";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The shipped file may be absent; a file someone named must be there.
    if (errno != ENOENT || (named && *named)) {
      std::cerr << config::product_name << ": cannot read " << path << ": " << std::strerror(errno) << "\n";
    }
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto value = config_value(text.str(), "service_origin");
  if (!value || value->empty()) return std::nullopt;  // "service_origin=" sets none
  return ServiceOriginSetting{std::move(*value), path};
}

}  // namespace corvane::shell::platform
