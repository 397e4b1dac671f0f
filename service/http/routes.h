#pragma once
// The routes: which handler answers each method and path, with the numbers taken from the path,
// sign-in where a route needs it, and the access-log row of each refusal.
#include <string>

#include "api/api.h"
#include "http/responses.h"

namespace corvane::http {

struct RequestFacts {
  std::string method;
  std::string path;  // decoded
  std::string q;
  std::string address;
  std::string authorization;
};

struct Outcome {
  Answer answer;
  api::StreamJob stream;  // set: the answer is this event stream
};

// Database work: runs on a handler thread.
Outcome run_route(api::Service& service, const RequestFacts& request, std::string body);

// A refusal decided before any route ran (a method, type or body refused), on record like a
// route's own. Database work too.
Outcome refuse_request(api::Service& service, const RequestFacts& request, int status);

}  // namespace corvane::http
