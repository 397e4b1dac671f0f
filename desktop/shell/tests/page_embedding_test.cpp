#include <gtest/gtest.h>

#include "page_embedding.h"
#include "text_replace.h"

namespace corvane::shell::embedding {
namespace {

TEST(PageEmbedding, AcceptsOnlyHttpOriginsWithoutTrailingSlash) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://api.corvane.app", true},
      {"http://127.0.0.1:8787", true},
      {"http://localhost:3000", true},
      {"https://[::1]:8443", true},
      {"https://api.corvane.app/", false},
      {"https://api.corvane.app/v1", false},
      {"https://api.corvane.app?x=1", false},
      {"ftp://api.corvane.app", false},
      {"api.corvane.app", false},
      {"https://", false},
      {"https://user@api.corvane.app", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:80a", false},
      {"https://api.corvane.app 'unsafe-inline'", false},
      {"", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(is_http_origin(address), ok) << address;
}

TEST(PageEmbedding, ReplacesEveryOccurrenceAndNothingElse) {
  EXPECT_EQ(replace_all("const A = 'https://api.corvane.app'; // https://api.corvane.app/x https://api.corvane.apps",
                        "https://api.corvane.app", "http://127.0.0.1:8787"),
            "const A = 'http://127.0.0.1:8787'; // http://127.0.0.1:8787/x http://127.0.0.1:8787s");
  EXPECT_EQ(replace_all("no address", "https://api.corvane.app", "x"), "no address");
}

}  // namespace
}  // namespace corvane::shell::embedding
