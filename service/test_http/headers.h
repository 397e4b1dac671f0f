#pragma once
// Header fields as tests send and read them: names compared without regard to case.
#include <map>
#include <string>
#include <string_view>

namespace corvane::test_http {

struct IgnoreCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

using Headers = std::multimap<std::string, std::string, IgnoreCase>;

// The first value of the field, empty when it is absent.
std::string header_value(const Headers& headers, const std::string& name);

// Percent-encodes everything but letters, digits and "-._~", for a value in a query.
std::string url_encoded(std::string_view text);

// Percent-encodes what a request line may not carry as it is (bytes beyond ASCII, spaces), as a
// browser does with the address it is given.
std::string wire_target(std::string_view target);

}  // namespace corvane::test_http
