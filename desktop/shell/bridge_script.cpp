/*
 * Builds the injected bridge script from embedded source files. bridge.js is called with the
 * transport's connect function and a JSON settings object holding the origin, the key, the channel
 * name and each operation's name, page path and argument type. The transport picks
 * webkit_transport.js or webview2_transport.js. A missing embedded file throws logic_error.
 */
#include "bridge_script.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bridge_operations.h"

namespace corvane::shell {
namespace {

std::string_view file_text(std::string_view name) {
  for (const auto& file : bridge_script_files()) {
    if (file.name == name) return file.text;
  }
  throw std::logic_error("bridge script file missing: " + std::string(name));
}

}  // namespace

// bridge.js is a function of (the transport's connect function, the settings); the injected
// script applies it to both.
std::string bridge_script(BridgeTransport transport, std::string_view origin, std::string_view key) {
  nlohmann::json operations = nlohmann::json::array();
  for (const auto& operation : bridge_operations) {
    operations.push_back(
        {{"name", operation.name}, {"path", operation.page_path}, {"argument", type_name(operation.argument)}});
  }
  const nlohmann::json settings{
      {"origin", origin}, {"key", key}, {"channel", bridge_channel}, {"operations", operations}};
  const auto connect =
      file_text(transport == BridgeTransport::webkit ? "webkit_transport.js" : "webview2_transport.js");
  // The result reads <bridge.js>(\n<connect>,\n<settings>);\n, so bridge.js must be an expression
  // that evaluates to a function.
  return std::string(file_text("bridge.js"))
      .append("(\n")
      .append(connect)
      .append(",\n")
      .append(settings.dump())
      .append(");\n");
}

}  // namespace corvane::shell
