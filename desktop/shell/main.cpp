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
#include "window_icons.h"

namespace {

using namespace corvane::shell;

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

std::optional<platform::Resource> serve(std::string_view url) {
  if (!is_app_url(url)) return std::nullopt;
  try {
    auto asset = serve_asset(url.substr(config::origin.size()));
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
  const platform::ShellHooks hooks{
      .serve = serve,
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
