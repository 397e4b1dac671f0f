#pragma once
// The environment options WebView2 is created with: the page's language and the custom scheme,
// registered with an authority so that its pages have a real origin such as "corvane://app".
#include <string>

#include "com_handler.h"
#include "webview2_ids.h"

namespace corvane::shell::platform::win32 {

struct EnvironmentSettings {
  std::wstring language;  // e.g. "zh-TW": built-in controls such as the date picker follow it
  std::wstring scheme;    // e.g. "corvane"
  std::wstring origin;    // e.g. "corvane://app", the one origin allowed to use the scheme
};

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const EnvironmentSettings& settings);

}  // namespace corvane::shell::platform::win32
