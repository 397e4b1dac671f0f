/*
 * Checks the page assets compiled into the program against the page's source files. Each embedded
 * asset is a brotli stream with its expanded size recorded. After decoding it must equal the
 * source file with the page's own default service address replaced by the build's. serve_asset is
 * then checked to map request paths to one of the three files, to ignore the query and fragment,
 * to fall back to index.html, and to attach the content security policy only to HTML.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "asset_serving.h"
#include "brotli_decode.h"
#include "content_security_policy.h"
#include "page_assets.h"
#include "page_embedding.h"
#include "text_replace.h"

namespace corvane::shell {
namespace {

constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view css = "text/css; charset=utf-8";
constexpr std::string_view js = "text/javascript; charset=utf-8";

// The page file as the program must serve it: with the build's default service address.
std::string page_source(std::string_view name) {
  std::ifstream in(std::string(CORVANE_UI_DIR) + "/" + std::string(name), std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  // The build replaces the page's own default server text with its configured one, so the expected
  // text goes through the same replace_all.
  return replace_all(data.str(), embedding::page_default_server, CORVANE_TEST_DEFAULT_SERVER);
}

TEST(PageAssets, HoldExactlyTheThreePageFilesAndExpandToThemAfterTheAddressReplacement) {
  std::set<std::string_view> keys;
  for (const auto& asset : page_assets()) {
    keys.insert(asset.path);
    const auto expanded = brotli_decode(asset.brotli, asset.size);
    ASSERT_TRUE(expanded) << asset.path;
    EXPECT_EQ(*expanded, page_source(asset.path.substr(1))) << asset.path;
  }
  // Exactly these three paths are embedded, no more and no fewer.
  EXPECT_EQ(keys, (std::set<std::string_view>{"/index.html", "/style.css", "/app.js"}));
}

TEST(PageAssets, CarryTheBuildsDefaultServiceAddressInPlaceOfThePagesOwn) {
  for (std::string_view path : {"/app.js", "/index.html"}) {
    const auto body = serve_asset(path).body;
    EXPECT_NE(body.find(CORVANE_TEST_DEFAULT_SERVER), std::string::npos) << path;
    // When the build keeps the page's own address the two texts are the same, so the old one's
    // absence can only be checked when they differ.
    if (std::string_view(CORVANE_TEST_DEFAULT_SERVER) != embedding::page_default_server) {
      EXPECT_EQ(body.find(embedding::page_default_server), std::string::npos) << path;
    }
  }
}

TEST(BrotliDecode, RefusesAStreamThatDoesNotExpandToTheRecordedSize) {
  const auto& asset = page_assets().front();
  // A recorded size one byte short and a stream cut in half are both refused rather than returned
  // in part.
  EXPECT_FALSE(brotli_decode(asset.brotli, asset.size - 1));
  EXPECT_FALSE(brotli_decode(asset.brotli.first(asset.brotli.size() / 2), asset.size));
}

TEST(ContentSecurityPolicy, IsTheFixedPolicyOnOneLine) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self' http://127.0.0.1:* http://localhost:* https://*.corvane.app");
}

struct ServeCase {
  std::string_view path;
  std::string_view file;  // the page file that answers
  std::string_view content_type;
};

TEST(ServeAsset, AnswersEachPathWithTheRightFileTypeAndPolicy) {
  // The trailing comments name the rule that answers each path: the exact path, the path plus
  // ".html", the path plus "/index.html", or index.html when nothing matches, with case kept as
  // given.
  const ServeCase cases[] = {
      {"/index.html", "index.html", html},
      {"/style.css", "style.css", css},
      {"/app.js", "app.js", js},
      {"/index", "index.html", html},        // path + ".html"
      {"", "index.html", html},              // path + "/index.html"
      {"/", "index.html", html},             // not found: index.html
      {"/app.js?v=2", "app.js", js},         // query ignored
      {"/style.css#top", "style.css", css},  // fragment ignored
      {"/index.html?next=/app.js", "index.html", html},
      {"/logo.png", "index.html", html},
      {"/patients/42", "index.html", html},
      {"/App.js", "index.html", html},  // lookup is exact
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = serve_asset(c.path);
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(response.body, page_source(c.file));
    // Only HTML responses carry the policy; the stylesheet and the script have none.
    if (c.content_type == html) {
      EXPECT_EQ(response.content_security_policy, std::string(content_security_policy()));
    } else {
      EXPECT_FALSE(response.content_security_policy);
    }
  }
}

}  // namespace
}  // namespace corvane::shell
