// Corvane's desktop program: one window showing the built-in page, with the page bridge.
#include <iostream>
#include <stdexcept>
#include <string>

#include "app_config.h"
#include "app_url.h"
#include "asset_serving.h"
#include "bridge_answer.h"
#include "command_line.h"
#include "platform/shell_platform.h"
#include "service_origin.h"
#include "window_icons.h"

namespace {

using namespace corvane::shell;

// The administrator's service origin when it is valid; an invalid one is named and left out.
std::string machine_service_origin() {
  const auto setting = platform::service_origin_setting();
  if (!setting) return {};
  auto check = check_service_origin(setting->value);
  if (!check.origin) {
    std::cerr << config::product_name << ": ignoring the service origin \"" << setting->value << "\" from "
              << setting->source << ": " << check.problem << "\n";
    return {};
  }
  return std::move(*check.origin);
}

platform::ShellSpec shell_spec(std::string bridge_key) {
  return {
      .window = {.title = std::string(config::window_title),
                 .width = config::window_width,
                 .height = config::window_height,
                 .min_width = config::window_min_width,
                 .min_height = config::window_min_height,
                 .icons = window_icons()},
      .application_id = std::string(config::application_id),
      .application_name = std::string(config::product_name),
      .version = std::string(config::version),
      .language = std::string(config::language),
      .scheme = std::string(config::scheme),
      .origin = std::string(config::origin),
      .start_url = std::string(config::start_url),
      .bridge_key = std::move(bridge_key),
      .debug_build = config::debug_build,
  };
}

std::optional<platform::Resource> serve(std::string_view url, const ServedPage& page) {
  if (!is_app_url(url)) return std::nullopt;
  try {
    auto asset = serve_asset(url.substr(config::origin.size()), page);
    platform::Resource resource{std::move(asset.content_type), std::move(asset.body), {}};
    if (asset.content_security_policy) {
      resource.headers.emplace_back("Content-Security-Policy", std::move(*asset.content_security_policy));
    }
    return resource;
  } catch (const std::logic_error&) {
    return std::nullopt;  // a broken asset table; the build's round-trip test guards against it
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = command_line_answer(argc, argv)) {
    std::cout << *answer;
    return 0;
  }
  auto key = new_bridge_key();
  // A machine's own service is admitted by the policy and offered by the page in place of ours.
  const ServedPage page = served_page(machine_service_origin());
  const platform::ShellHooks hooks{
      .serve = [&page](std::string_view url) { return serve(url, page); },
      .may_navigate = is_app_url,
      .answer = [key](
                    std::string_view message, std::string_view page_url,
                    const PlatformActions& actions) { return answer_bridge_message(message, page_url, key, actions); },
  };
  if (const auto error = platform::run(shell_spec(key), hooks)) {
    std::cerr << "error while running " << config::product_name << ": " << *error << "\n";
    return 1;
  }
  return 0;
}
