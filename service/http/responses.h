#pragma once
// What the service writes back: the error answer and its wording for each status, the CORS
// headers and the headers of an event stream.
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

namespace beast_http = boost::beast::http;

// A whole answer before it becomes HTTP; `json` empty: no body.
struct Answer {
  int status = 200;
  std::string json;
};

std::string message_for_status(int status);
Answer error_answer(int status, std::string_view message);
Answer error_answer(int status);  // with message_for_status

// `origin`: the request's Origin header, or nullopt when its head was refused unread, whose
// answer any page may then read rather than see a network failure.
void add_cors(beast_http::fields& fields, const std::vector<std::string>& allowed,
              const std::optional<std::string_view>& origin);

void add_connection(beast_http::fields& fields, bool keep_alive, std::chrono::milliseconds idle_timeout);

beast_http::response<beast_http::string_body> json_response(const Answer& answer);

// The head of an event stream, sent chunked and never compressed, so each event reaches the page
// the moment it is written.
beast_http::response<beast_http::empty_body> event_stream_head();

}  // namespace corvane::http
