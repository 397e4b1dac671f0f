/*
 * Checks the texts shown when the shell cannot start. Each error builder writes the HRESULT in
 * hex, the environment error names the WebView2 runtime and the loader error names the loader DLL.
 * Only the environment error for 0x80070002 carries the runtime download page.
 */
#include "startup_error.h"

#include <gtest/gtest.h>

namespace corvane::shell::platform::win32 {
namespace {

TEST(StartupError, NamesTheMissingRuntimeAndTheCode) {
  const auto missing = environment_error(0x80070002u);
  EXPECT_NE(missing.find("WebView2 執行階段"), std::string::npos);
  EXPECT_NE(missing.find("0x80070002"), std::string::npos);
  EXPECT_NE(environment_error(0x80004005u).find("0x80004005"), std::string::npos);
  EXPECT_NE(loader_error(0x8007007Eu).find("WebView2Loader.dll"), std::string::npos);
}

TEST(StartupError, OnlyTheMissingRuntimeNamesItsEndUserDownloadPage) {
  // rfind with position 0 is a starts-with test: the download page must begin with the
  // forwarding-link prefix.
  EXPECT_EQ(runtime_download_page().rfind("https://go.microsoft.com/fwlink/", 0), 0u);
  const struct {
    std::string text;
    bool names_page;
  } cases[] = {
      {environment_error(0x80070002u), true},
      {environment_error(0x80004005u), false},
      {loader_error(0x8007007Eu), false},
      {web_view_error(0x80004005u), false},
  };
  for (const auto& [text, names_page] : cases) {
    // Every case is checked both ways, so a page link in the wrong text fails just as a missing
    // one does.
    EXPECT_EQ(text.find(runtime_download_page()) != std::string::npos, names_page) << text;
  }
}

TEST(StartupError, TheBoxSaysInChineseThatCorvaneDidNotStartThenWhy) {
  const auto reason = environment_error(0x80070002u);
  // The box text is a fixed opening line, a blank line with Windows line ends, then the reason
  // unchanged.
  EXPECT_EQ(startup_failure_text(reason), "Corvane 無法啟動。\r\n\r\n" + reason);
}

}  // namespace
}  // namespace corvane::shell::platform::win32
