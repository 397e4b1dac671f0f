#pragma once
// One HTTP/1.1 exchange with the model endpoint over a fresh connection, TLS for https, whose
// answer body is handed over piece by piece as it arrives.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/base_url.h"

namespace corvane::ai {

struct OutgoingRequest {
  std::string method;
  std::string target;  // path and query, e.g. /v1/chat/completions
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

// How an exchange ended.
enum class Exchange {
  complete,     // the whole answer was read
  unreachable,  // no connection (refused, unresolvable, or not within the connect time)
  insecure,     // the certificate is not trusted or not for this host
  timed_out,    // the endpoint stayed silent for the idle timeout
  broken,       // the connection closed or the answer was malformed before its end
  stopped       // on_body asked to stop; the connection was closed at once
};

// Sends `request` to `url` and reads the answer. on_head gets the status and Content-Type;
// on_body gets each piece of the decoded body and returns false to stop. Each read and write
// waits at most idle_timeout; connecting waits at most connect_timeout. Certificates are checked
// against the system's CA store, the host name included; redirects are not followed.
Exchange exchange(const BaseUrl& url, const OutgoingRequest& request, std::chrono::seconds connect_timeout,
                  std::chrono::seconds idle_timeout, const std::function<void(int, std::string_view)>& on_head,
                  const std::function<bool(std::string_view)>& on_body);

}  // namespace corvane::ai
