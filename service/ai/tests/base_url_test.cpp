/*
 * Tests base URL parsing and configuration from the environment. The first test checks scheme,
 * host, port and path for accepted forms; the second sets the three variables through Env for each
 * case and checks whether model_config_from_env returns nothing, returns a config, or throws.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/base_url.h"
#include "ai/model_client.h"

namespace corvane::ai {
namespace {

TEST(BaseUrl, SplitsSchemeHostPortAndPathPrefix) {
  struct Case {
    const char* text;
    bool https;
    const char* host;
    int port;
    const char* path;
  };
  for (const auto& c : {
           // The expected values show the normalisation: scheme and host are lower-cased, default
           // ports are filled in, brackets are removed from IPv6 hosts and a trailing slash is
           // dropped from the path.
           Case{"https://api.example.com/v1", true, "api.example.com", 443, "/v1"},
           Case{"HTTPS://API.Example.com:8443/openai/v1/", true, "api.example.com", 8443, "/openai/v1"},
           Case{"https://api.example.com", true, "api.example.com", 443, ""},
           Case{"http://127.0.0.1", false, "127.0.0.1", 80, ""},
           Case{"http://[::1]:9000/v1", false, "::1", 9000, "/v1"},
       }) {
    // Labels any failure in the loop with the input text.
    SCOPED_TRACE(c.text);
    auto url = parse_base_url(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->https, c.https);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
}

// Sets the three variables for one case and restores a clean environment afterwards.
struct Env {
  // A null value unsets the variable, so a case can test an absent one.
  Env(const char* key, const char* base, const char* model) {
    set("CORVANE_AI_API_KEY", key);
    set("CORVANE_AI_BASE_URL", base);
    set("CORVANE_AI_MODEL", model);
  }
  // Unsets all three rather than restoring earlier values, so each case starts from only what it
  // sets.
  ~Env() {
    for (auto name : {"CORVANE_AI_API_KEY", "CORVANE_AI_BASE_URL", "CORVANE_AI_MODEL"}) unsetenv(name);
  }
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
};

TEST(ModelConfigFromEnv, AcceptsHttpsAndLoopbackHttpOnly) {
  enum class Want { demo, model, refuse };
  struct Case {
    const char* key;
    const char* base;
    const char* model;
    Want want;
  };
  const char* key = "sk-secret-4411";
  const char* model = "gpt-test";
  for (const auto& c : {
           // A blank key reads as no key because it is trimmed; with a key, every other case is
           // refused: a missing base or empty model, plain http off loopback (including look-alike
           // hosts), other schemes, user info, a query, bad ports, an unclosed bracket, and a key
           // with CR LF.
           Case{nullptr, "https://api.example.com/v1", model, Want::demo},
           Case{"  ", "https://api.example.com/v1", model, Want::demo},
           Case{key, "https://api.example.com/v1", model, Want::model},
           Case{key, "http://127.0.0.1:8080/v1", model, Want::model},
           Case{key, "http://127.9.8.7:8080", model, Want::model},
           Case{key, "http://localhost:11434/v1", model, Want::model},
           Case{key, "http://[::1]:8080/v1", model, Want::model},
           Case{key, nullptr, model, Want::refuse},
           Case{key, "https://api.example.com/v1", "", Want::refuse},
           Case{key, "http://api.example.com/v1", model, Want::refuse},
           Case{key, "http://128.0.0.1/v1", model, Want::refuse},
           Case{key, "http://127.0.0.1.example.com/v1", model, Want::refuse},
           Case{key, "http://localhost.example.com/v1", model, Want::refuse},
           Case{key, "http://[::2]:8080/v1", model, Want::refuse},
           Case{key, "ftp://api.example.com/v1", model, Want::refuse},
           Case{key, "api.example.com/v1", model, Want::refuse},
           Case{key, "https://user:pw@api.example.com/v1", model, Want::refuse},
           Case{key, "https://api.example.com/v1?x=1", model, Want::refuse},
           Case{key, "https://api.example.com:0/v1", model, Want::refuse},
           Case{key, "https://api.example.com:99999/v1", model, Want::refuse},
           Case{key, "https://api.example.com:/v1", model, Want::refuse},
           Case{key, "https://[::1/v1", model, Want::refuse},
           Case{"sk-secret-4411\r\nX-Evil: 1", "https://api.example.com/v1", model, Want::refuse},
       }) {
    SCOPED_TRACE(std::string(c.base ? c.base : "(no base)") + " / " + (c.key ? c.key : "(no key)"));
    Env env(c.key, c.base, c.model);
    switch (c.want) {
      case Want::demo:
        EXPECT_FALSE(model_config_from_env());
        break;
      case Want::model: {
        auto config = model_config_from_env();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->api_key, key);
        EXPECT_EQ(config->model, model);
        // The default, since no variable sets it.
        EXPECT_EQ(config->idle_timeout, std::chrono::seconds(60));
        break;
      }
      case Want::refuse:
        try {
          model_config_from_env();
          // Reached only when no exception was thrown.
          ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
          // Each refusal must be a std::runtime_error whose message leaves out the key; every key
          // here contains "secret", so finding that word means the key leaked.
          EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
        break;
    }
  }
}

}  // namespace
}  // namespace corvane::ai
