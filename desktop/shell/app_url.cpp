/*
 * Tells whether a URL lies under the configured origin followed by a slash.
 */
#include "app_url.h"

#include <string>

#include "app_config.h"

namespace corvane::shell {

bool is_app_url(std::string_view url) {
  static const std::string prefix = std::string(config::origin) + "/";
  return url.starts_with(prefix);
}

}  // namespace corvane::shell
