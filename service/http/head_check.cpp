/*
 * Parses a request head in one pass into views over the caller's bytes, refusing with 400, 414 or
 * 431 instead of accepting any framing that could be read two ways. check_head reads the request
 * line (method, target, version), then each field line up to the empty line, counting
 * Content-Length, Transfer-Encoding and Host as it goes, and judges the framing from those counts
 * only once every field is read. The views point into the string passed in, apart from a bare "/"
 * target, so that buffer must outlive the result. unfinished_head_refusal applies the same size
 * limits to a head still arriving.
 */
#include "http/head_check.h"

#include <algorithm>
#include <cstring>

#include "http/limits.h"

namespace corvane::http {
namespace {

// The c != 0 test matters because strchr also finds the string's terminating NUL, which would
// otherwise let a zero byte pass as a token character.
bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Visible ASCII, space, tab, or any byte of a UTF-8 sequence; no other control byte.
bool is_field_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Folds only ASCII letters; every other byte, including UTF-8, compares as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Strips only space and tab, the optional whitespace around a field value.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Compares each comma-separated element whole, trimmed and ignoring case: "Keep-Alive , upgrade"
// holds "keep-alive", but "keep-alive-x" does not. An empty list holds nothing.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (same_letters(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The next line without its CRLF; false when a CR stands alone or a LF comes without one.
bool next_line(std::string_view& rest, std::string_view& line) {
  const auto lf = rest.find('\n');
  // The LF must follow a CR, so a bare LF, or a LF as the very first byte, ends the head as
  // malformed.
  if (lf == std::string_view::npos || lf == 0 || rest[lf - 1] != '\r') return false;
  line = rest.substr(0, lf - 1);
  rest.remove_prefix(lf + 1);
  // A CR inside the line, as in "a\rb\r\n", still consumes the line but reports false, so the
  // caller refuses the head.
  return line.find('\r') == std::string_view::npos;
}

// An absolute-form target ("http://host/path?q") is read as its path and query.
std::optional<std::string_view> origin_form(std::string_view target) {
  if (!target.empty() && target.front() == '/') return target;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() && same_letters(target.substr(0, scheme.size()), scheme)) {
      const auto rest = target.substr(scheme.size());
      const auto path = rest.find_first_of("/?");
      if (path == 0) return std::nullopt;  // no host
      if (path == std::string_view::npos) return std::string_view("/");
      if (rest[path] == '?') return std::nullopt;  // the service has no query on "/"
      return rest.substr(path);
    }
  }
  return std::nullopt;
}

bool parse_length(std::string_view digits, std::uint64_t& value) {
  // Eighteen digits at most keeps value * 10 + digit below 2^64, so the loop cannot overflow.
  // Signs, inner spaces and lists such as "5, 5" fail on their first non-digit.
  if (digits.empty() || digits.size() > 18) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

CheckedHead refused(int status) {
  CheckedHead head;
  head.refusal = status;
  return head;
}

}  // namespace

// Returns the first match in arrival order. An absent field and an empty one both give an empty
// view.
std::string_view CheckedHead::field(std::string_view name) const {
  for (const auto& [field_name, value] : fields) {
    if (same_letters(field_name, name)) return value;
  }
  return {};
}

// Two Accept fields "a" and "b" give "a, b"; no such field gives an empty string.
std::string CheckedHead::field_list(std::string_view name) const {
  std::string list;
  for (const auto& [field_name, value] : fields) {
    if (!same_letters(field_name, name)) continue;
    if (!list.empty()) list += ", ";
    list += value;
  }
  return list;
}

// HTTP/1.0 stays open only when it asks with keep-alive; HTTP/1.1 stays open unless close is
// listed. Only the first Connection field is read.
bool CheckedHead::keep_alive() const {
  const auto connection = field("Connection");
  return http_1_0 ? has_token(connection, "keep-alive") : !has_token(connection, "close");
}

int unfinished_head_refusal(std::string_view partial) {
  const auto line_end = partial.find("\r\n");
  const std::size_t line = line_end == std::string_view::npos ? partial.size() : line_end;
  if (line > max_request_line_bytes) return 414;
  // Here >= rather than the > in check_head: a head that is still missing its empty line at the
  // limit needs at least one more byte, so it cannot finish within max_head_bytes.
  if (partial.size() >= max_head_bytes) return 431;
  return 0;
}

CheckedHead check_head(std::string_view rest) {
  if (rest.size() > max_head_bytes) return refused(431);
  std::string_view line;
  const auto first_end = rest.find("\r\n");
  // Tested before the line is parsed, so an over-long request line is 414 rather than 400.
  if (first_end != std::string_view::npos && first_end > max_request_line_bytes) return refused(414);
  if (!next_line(rest, line)) return refused(400);

  CheckedHead head;
  const auto method_end = line.find(' ');
  if (method_end == std::string_view::npos || method_end == 0) return refused(400);
  head.method = line.substr(0, method_end);
  if (!std::all_of(head.method.begin(), head.method.end(), [](char c) { return is_tchar(c); })) return refused(400);
  // A doubled space leaves an empty target, and a space inside the target pushes it into the
  // version; both are refused below.
  const auto target_end = line.find(' ', method_end + 1);
  if (target_end == std::string_view::npos) return refused(400);
  const auto target = line.substr(method_end + 1, target_end - method_end - 1);
  // The target must be visible ASCII: no space, no control byte and no byte from 0x7f up, whether
  // char is signed or not.
  if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
    return refused(400);
  }
  const auto version = line.substr(target_end + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused(400);
  head.http_1_0 = version == "HTTP/1.0";
  // The asterisk form is allowed only with OPTIONS; any other method with "*" reaches origin_form,
  // which refuses it.
  if (target == "*" && head.method == "OPTIONS") {
    head.target = target;
  } else if (const auto path = origin_form(target)) {
    head.target = *path;
  } else {
    return refused(400);
  }

  std::size_t lengths = 0;
  std::size_t encodings = 0;
  std::size_t hosts = 0;
  for (;;) {
    if (!next_line(rest, line)) return refused(400);
    if (line.empty()) break;
    // Tested before adding, so a head keeps at most max_header_fields (100) fields and the 101st
    // brings 431.
    if (head.fields.size() == max_header_fields) return refused(431);
    const auto colon = line.find(':');
    // Also refuses a folded line, which opens with a space, and a space before the colon.
    if (colon == std::string_view::npos || colon == 0) return refused(400);
    const auto name = line.substr(0, colon);
    const auto value = line.substr(colon + 1);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return is_tchar(c); }) ||
        !std::all_of(value.begin(), value.end(), [](char c) { return is_field_byte(c); })) {
      return refused(400);
    }
    head.fields.emplace_back(name, trimmed(value));
    if (same_letters(name, "Content-Length")) ++lengths;
    if (same_letters(name, "Transfer-Encoding")) ++encodings;
    if (same_letters(name, "Host")) ++hosts;
  }
  // Nothing may follow the empty line: the caller must pass the head alone, not any body bytes.
  if (!rest.empty()) return refused(400);

  // Refuses a repeated Content-Length even with equal values, both framings together, a repeated
  // Host, and HTTP/1.1 without Host.
  if (lengths > 1 || encodings > 1 || (lengths && encodings) || hosts > 1 || (hosts == 0 && !head.http_1_0)) {
    return refused(400);
  }
  if (lengths) {
    std::uint64_t length = 0;
    if (!parse_length(head.field("Content-Length"), length)) return refused(400);
    head.content_length = length;
  }
  if (encodings) {
    // Only exactly "chunked" on HTTP/1.1 is taken; a list such as "gzip, chunked" is refused.
    if (head.http_1_0 || !same_letters(head.field("Transfer-Encoding"), "chunked")) return refused(400);
    head.chunked = true;
  }
  return head;
}

}  // namespace corvane::http
