#pragma once
// Checks a request head byte by byte before anything reads it, so that every framing the
// service could misread (two lengths, a length beside chunked, folded lines, stray control
// bytes, a space before a colon) is refused instead of guessed at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

struct CheckedHead {
  int refusal = 0;  // a status when the head is refused; nothing below is then set
  std::string_view method;
  std::string_view target;  // in origin form ("/api/me?q=x"), an absolute-form target cut to its path
  bool http_1_0 = false;
  std::vector<std::pair<std::string_view, std::string_view>> fields;  // values without surrounding space
  std::optional<std::uint64_t> content_length;
  bool chunked = false;

  // The first field of that name (any letter case); empty when absent.
  std::string_view field(std::string_view name) const;
  // Every field of that name as one comma-separated list, as a list-valued field may be split.
  std::string field_list(std::string_view name) const;
  bool keep_alive() const;
};

// `head` runs from the request line to the empty line ending the head, both included.
CheckedHead check_head(std::string_view head);

// For a head still arriving (no empty line yet): the refusal once it can no longer be within
// the limits, else 0.
int unfinished_head_refusal(std::string_view partial);

}  // namespace corvane::http
