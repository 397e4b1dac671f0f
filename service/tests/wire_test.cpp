// The page reads the stream by the names the service writes; a name changed on one side only
// fails here rather than in front of a doctor.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/wire.h"

namespace corvane::api {
namespace {

TEST(Wire, ThePageReadsTheStreamEventsTheServiceWrites) {
  std::ifstream file(CORVANE_PAGE_SCRIPT);
  ASSERT_TRUE(file) << CORVANE_PAGE_SCRIPT;
  std::stringstream script;
  script << file.rdbuf();
  const std::string text = script.str();

  const std::regex compared(R"(name === '([a-z]+)')");
  std::set<std::string> page;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), compared); it != std::sregex_iterator(); ++it) {
    page.insert((*it)[1]);
  }
  const std::set<std::string> service(stream_event_names.begin(), stream_event_names.end());
  EXPECT_EQ(page, service);
}

}  // namespace
}  // namespace corvane::api
