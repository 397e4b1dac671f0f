#include "service_origin.h"

#include <gtest/gtest.h>

#include "app_config.h"
#include "asset_serving.h"
#include "content_security_policy.h"

namespace corvane::shell {
namespace {

TEST(ServiceOrigin, AdmitsHttpsAnywhereAndHttpOnlyOnLoopbackInNormalisedForm) {
  const struct {
    std::string_view text;
    std::string_view origin;
  } cases[] = {
      {"https://records.clinic.tw", "https://records.clinic.tw"},
      {"  HTTPS://Records.Clinic.TW:8443/  ", "https://records.clinic.tw:8443"},
      {"https://192.168.1.20:443", "https://192.168.1.20"},
      {"https://[fd00::20]:8443", "https://[fd00::20]:8443"},
      {"https://host:65535", "https://host:65535"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.2:9000", "http://127.0.0.2:9000"},
      {"http://127.255.0.1", "http://127.255.0.1"},
      {"http://[::1]:8080", "http://[::1]:8080"},
  };
  for (const auto& c : cases) {
    const auto check = check_service_origin(c.text);
    EXPECT_EQ(check.origin, std::string(c.origin)) << c.text << ": " << check.problem;
  }
}

TEST(ServiceOrigin, RefusesAnythingButASchemeHostAndPortAndSaysWhy) {
  const struct {
    std::string_view text;
    std::string_view problem;
  } cases[] = {
      {"", "must start with https://"},
      {"records.clinic.tw", "must start with https://"},
      {"ftp://records.clinic.tw", "scheme must be https"},
      {"https://records.clinic.tw/api", "a path"},
      {"https://records.clinic.tw?x=1", "a query"},
      {"https://records.clinic.tw#top", "a fragment"},
      {"https://admin:secret@records.clinic.tw", "user info"},
      {"https://*.clinic.tw", "a wildcard"},
      {"https://records.clinic.tw:0", "port must be a number from 1 to 65535"},
      {"https://records.clinic.tw:65536", "port must be a number from 1 to 65535"},
      {"https://records.clinic.tw:", "port must be a number from 1 to 65535"},
      {"https://records.clinic.tw:84a", "port must be a number from 1 to 65535"},
      {"https://", "no host"},
      {"https://:8443", "no host"},
      {"https://bad_host.tw", "not a valid name or address"},
      {"https://-x.clinic.tw", "not a valid name or address"},
      {"https://診所.tw", "not a valid name or address"},
      {"https://300.1.1.1", "not a valid IPv4 address"},
      {"http://records.clinic.tw", "only for a loopback host"},
      {"http://192.168.1.20:8080", "only for a loopback host"},
      {"http://128.0.0.1", "only for a loopback host"},
      {"http://[fd00::1]", "only for a loopback host"},
  };
  for (const auto& c : cases) {
    const auto check = check_service_origin(c.text);
    EXPECT_FALSE(check.origin) << c.text;
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.text << ": " << check.problem;
  }
}

TEST(ConfigValue, ReadsTheLastKeyLineSkippingCommentsBlanksAndOtherKeys) {
  const struct {
    std::string_view text;
    std::optional<std::string> value;
  } cases[] = {
      {"", std::nullopt},
      {"# service_origin=https://a.tw\n\n", std::nullopt},
      {"service_origin=https://a.tw", "https://a.tw"},
      {"  service_origin  =  https://a.tw  \r\n", "https://a.tw"},
      {"other=1\nservice_origin=https://a.tw\nservice_origin = https://b.tw\n# service_origin=https://c.tw\n",
       "https://b.tw"},
      {"service_origins=https://a.tw\nservice_origin\n", std::nullopt},
      {"service_origin=\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(config_value(c.text, "service_origin"), c.value) << c.text;
}

TEST(ContentSecurityPolicy, AdmitsTheServiceOriginInConnectSrcAndNothingElse) {
  const std::string fixed(content_security_policy());
  const std::string build_default(config::default_server);
  EXPECT_EQ(serve_asset("/index.html", {fixed, build_default}).content_security_policy, fixed);

  const auto opened = policy_admitting(fixed, "https://records.clinic.tw:8443");
  EXPECT_EQ(opened, fixed + " https://records.clinic.tw:8443");
  EXPECT_EQ(serve_asset("/", {opened, build_default}).content_security_policy, opened);
  EXPECT_FALSE(serve_asset("/app.js", {opened, build_default}).content_security_policy);

  EXPECT_EQ(policy_admitting("default-src 'self'; connect-src 'self'; img-src 'self'", "http://127.0.0.2:9000"),
            "default-src 'self'; connect-src 'self' http://127.0.0.2:9000; img-src 'self'");
}

TEST(ServedPage, OffersTheMachinesServiceWhereThePageNamesTheBuildsDefault) {
  const auto page = served_page("https://records.clinic.tw:8443");
  EXPECT_EQ(serve_asset("/index.html", page).content_security_policy,
            policy_admitting(content_security_policy(), "https://records.clinic.tw:8443"));
  for (std::string_view path : {"/app.js", "/index.html"}) {
    const auto served = serve_asset(path, page).body;
    const auto built = serve_asset(path).body;
    EXPECT_EQ(served.find(config::default_server), std::string::npos) << path;
    EXPECT_NE(served.find("https://records.clinic.tw:8443"), std::string::npos) << path;
    EXPECT_EQ(served.size() - built.size(), page.default_server.size() - config::default_server.size()) << path;
  }
  EXPECT_NE(serve_asset("/app.js", page).body.find("const DEFAULT_SERVER = 'https://records.clinic.tw:8443';"),
            std::string::npos);
  EXPECT_EQ(serve_asset("/style.css", page).body, serve_asset("/style.css").body);
}

}  // namespace
}  // namespace corvane::shell
