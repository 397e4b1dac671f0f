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

}  // namespace
}  // namespace corvane::shell::platform::win32
