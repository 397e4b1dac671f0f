#pragma once
// A stand-in for a chat-completions model server, on 127.0.0.1 at a port picked at run time.
// Each test tells it how to answer; it remembers the last request and notices when the
// client hangs up in the middle of an answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in_server.h"

namespace corvane::ai::testing {

// One streamed chunk carrying a text delta, and the end-of-stream marker.
std::string delta_event(std::string_view text);
std::string finish_event(std::string_view reason);
inline const std::string done_event = "data: [DONE]\n\n";

struct Script {
  enum class End {
    finish,     // the answer ends normally after the writes
    cut,        // the connection drops after the writes
    stall,      // nothing more is sent until the stand-in stops
    until_gone  // the first write repeats until the client hangs up
  };
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::string> writes;  // each sent and flushed on its own
  End end = End::finish;
};

struct SeenRequest {
  std::string path;
  std::string authorization;
  std::string body;
};

class StandInModel {
 public:
  // With tls, it serves HTTPS with a fresh self-signed certificate for certified_host that no CA
  // vouches for.
  explicit StandInModel(bool tls = false, const std::string& certified_host = "127.0.0.1");
  ~StandInModel();
  StandInModel(const StandInModel&) = delete;
  StandInModel& operator=(const StandInModel&) = delete;

  std::string base_url() const;  // e.g. http://127.0.0.1:40123/v1
  void answer_with(Script script);
  SeenRequest last_request();
  std::string certificate_pem() const { return certificate_; }
  // True once a client hung up on an until_gone answer; waits at most `bound`.
  bool saw_client_leave(std::chrono::seconds bound);

 private:
  void handle(const test_http::Request& request, test_http::Reply& reply);

  bool tls_;
  std::string certificate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Script script_;
  SeenRequest seen_;
  bool client_left_ = false;
  bool stopping_ = false;
  // Last, so that it stops, and its handlers end, before the state they use goes.
  std::unique_ptr<test_http::StandInServer> server_;
};

}  // namespace corvane::ai::testing
