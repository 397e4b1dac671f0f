// Prints the bridge script a backend injects, for the page tests that run it in a browser:
//   corvane-bridge-script <webkit|webview2> <origin> <key>
#include <iostream>
#include <string_view>

#include "bridge_script.h"

int main(int argc, char** argv) {
  using corvane::shell::BridgeTransport;
  const std::string_view transport = argc == 4 ? argv[1] : "";
  if (transport != "webkit" && transport != "webview2") {
    std::cerr << "usage: corvane-bridge-script <webkit|webview2> <origin> <key>\n";
    return 2;
  }
  std::cout << corvane::shell::bridge_script(
      transport == "webkit" ? BridgeTransport::webkit : BridgeTransport::webview2, argv[2], argv[3]);
  return 0;
}
