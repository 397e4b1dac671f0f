#pragma once
// A request target in origin form, decoded the way the routes read it.
#include <string>
#include <string_view>

namespace corvane::http {

struct RequestTarget {
  std::string path;  // percent-decoded, without the query
  std::string q;     // the "q" parameter, decoded ("+" is a space); empty when absent
};

RequestTarget decode_target(std::string_view origin_form);

}  // namespace corvane::http
