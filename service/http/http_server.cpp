#include "http/http_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "api/json_io.h"
#include "http/connection_stream.h"
#include "http/cors.h"
#include "http/event_stream.h"
#include "http/front.h"
#include "http/listener.h"
#include "http/request_log.h"
#include "store/connection_pool.h"
#include "support/secrets.h"

namespace corvane::service {
namespace {

constexpr std::size_t max_body_bytes = 1 << 20;
// A running stream holds its worker for its whole length; past this many, requests queue.
constexpr std::size_t max_workers = 1024;
constexpr std::size_t requests_per_connection = 1000;
// Also the whole-head deadline, which the Keep-Alive header announces as the idle timeout.
constexpr std::chrono::seconds keep_alive_timeout{5};
constexpr std::chrono::seconds read_timeout{5};
// Ample for the largest accepted body on a slow clinic network.
constexpr std::chrono::seconds body_deadline{30};
constexpr std::chrono::seconds write_timeout{5};
constexpr const char* json_type = "application/json; charset=utf-8";

struct Route {
  const char* method;
  const char* pattern;
  bool signed_in;
  Handler handler;
};

const Route routes[] = {
    {"GET", "/api/health", false, health},
    {"POST", "/api/login", false, login},
    {"POST", "/api/logout", true, logout},
    {"GET", "/api/me", true, me},
    {"GET", "/api/patients", true, search_patients},
    {"POST", "/api/patients", true, create_patient},
    {"GET", R"(/api/patients/(\d+)/visits)", true, list_visits},
    {"POST", "/api/visits", true, create_visit},
    {"PUT", R"(/api/visits/(\d+))", true, save_visit},
    {"POST", R"(/api/visits/(\d+)/generate)", true, generate},
    {"POST", R"(/api/visits/(\d+)/check)", true, check_visit},
    {"POST", R"(/api/visits/(\d+)/sign)", true, sign},
    {"POST", R"(/api/visits/(\d+)/copied)", true, copied},
    {"GET", R"(/api/visits/(\d+)/history)", true, history},
};

// The routes and the HTTP library's request handling, run on connections the front hands over.
class Routes : public httplib::Server {
 public:
  ~Routes() override {
    stop();
    if (loop_.joinable()) loop_.join();
    if (idle_pipe_[1] >= 0) close(idle_pipe_[1]);
  }

  // The library writes a streamed or provided body only while it counts itself running, which
  // its own accept loop decides. That loop runs here on a pipe no connection ever arrives on,
  // looking every 100 ms whether it has been stopped.
  bool start() {
    if (pipe2(idle_pipe_, O_CLOEXEC) != 0) return false;
    svr_sock_ = idle_pipe_[0];
    new_task_queue = [] { return new httplib::ThreadPool(1); };
    set_idle_interval(0, 100000);
    loop_ = std::thread([this] { listen_after_bind(); });
    while (!is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  // False when the connection must close after the answer.
  bool answer(ClientConnection& connection, bool head_complete, bool last) {
    ConnectionStream stream(connection, head_complete, read_timeout, write_timeout, body_deadline);
    bool closed = false;
    return process_request(stream, last, closed, nullptr) && !closed && !last;
  }

 private:
  int idle_pipe_[2] = {-1, -1};
  std::thread loop_;
};

// When each worker thread started its current request, for the duration in the log line.
class RequestClock {
 public:
  void start() {
    std::lock_guard lock(mutex_);
    started_[std::this_thread::get_id()] = std::chrono::steady_clock::now();
  }
  std::optional<std::chrono::microseconds> finish() {
    std::lock_guard lock(mutex_);
    const auto found = started_.find(std::this_thread::get_id());
    if (found == started_.end()) return std::nullopt;
    const auto elapsed = std::chrono::steady_clock::now() - found->second;
    started_.erase(found);
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
  }

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::chrono::steady_clock::time_point> started_;
};

void set_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(to_wire({{"error", message}}), json_type);
}

// Answers with an error and ends the connection after it: what is left of the request's body
// is still on the wire and must not be read as the next request. The library drops a
// connection whose content provider reports failure, so the provider writes the whole answer
// and then reports one.
void set_error_and_close(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("Connection", "close");
  auto body = std::make_shared<const std::string>(to_wire({{"error", message}}));
  res.set_content_provider(body->size(), json_type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             sink.write(body->data() + offset, length);
                             return false;
                           });
}

std::string message_for_status(int status) {
  switch (status) {
    case 400: return "請求格式錯誤";
    case 404: return "找不到這個項目";
    case 405: return "不支援這個請求方法";
    case 413: return "資料太大，請縮短內容後再試";
    case 414: return "網址太長";
    case 415: return "請以 JSON 格式送出資料";
    case 503: return "目前使用人數較多，請稍後再試";
    default: return status >= 500 ? "伺服器發生錯誤，請稍後再試" : "無法處理這個請求";
  }
}

std::vector<Id> path_ids(const httplib::Request& req) {
  std::vector<Id> ids;
  for (std::size_t i = 1; i < req.matches.size(); ++i) {
    const std::string digits = req.matches[i].str();
    Id id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) throw ApiError(404, "找不到這個項目");
    ids.push_back(id);
  }
  return ids;
}

void send_stream(const httplib::Request& req, httplib::Response& res, StreamJob job) {
  // The HTTP library compresses any text/* type but the bare "text/event-stream" when the client
  // accepts it, and a compressed stream reaches the page only at its end. Dropping the offer
  // keeps every event on the wire the moment it is written.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream; charset=utf-8", [job = std::move(job)](std::size_t, httplib::DataSink& sink) {
        const EventSender send = [&sink](std::string_view name, const nlohmann::json& data) {
          const std::string event = event_text(name, data);
          return sink.is_writable() && sink.write(event.data(), event.size());
        };
        job(send);
        sink.done();
        return true;
      });
}

void dispatch(Service& service, const Route& route, const httplib::Request& req, std::string body,
              httplib::Response& res) {
  try {
    ApiRequest request{req.method,    req.path,
                       req.remote_addr, std::move(body),
                       path_ids(req),   req.get_param_value("q"),
                       req.get_header_value("Authorization"), {}};
    if (route.signed_in) {
      auto account = authenticate(service, req.get_header_value("Authorization"));
      if (!account) throw ApiError(401, "登入已失效，請重新登入");
      request.account = std::move(*account);
    }
    Reply reply = route.handler(service, request);
    if (reply.stream) {
      send_stream(req, res, std::move(reply.stream));
    } else if (reply.status == 204) {
      res.status = 204;
    } else {
      res.status = reply.status;
      res.set_content(to_wire(reply.body), json_type);
    }
  } catch (const ApiError& error) {
    set_error(res, error.status, error.what());
  }
}

// Reads a body as it arrives and keeps at most max_body_bytes of it, whatever its framing: left
// to itself, the library would take a chunked body whole, however long. The status when the
// body is refused: 413 when it is too long, 400 when it is broken off or malformed.
std::optional<int> read_body(const httplib::ContentReader& reader, httplib::Response& res, std::string& body) {
  bool too_long = false;
  const bool whole = reader([&](const char* data, std::size_t length) {
    too_long = length > max_body_bytes - body.size();
    if (!too_long) body.append(data, length);
    return !too_long;
  });
  if (whole) return std::nullopt;
  // A declared length over the limit the library refuses itself, with 413, before reading.
  return too_long || res.status == 413 ? 413 : 400;
}

// The handler for a route that takes a body: a body must be JSON, and is read within the limit
// before the route runs.
using BodyHandler = std::function<void(const httplib::Request&, std::string body, httplib::Response&)>;

httplib::Server::HandlerWithContentReader with_body(BodyHandler next) {
  return [next = std::move(next)](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    // Refused unread: a form or multipart body would go to the library's own parsers.
    const bool has_body = req.has_header("Transfer-Encoding") || req.get_header_value("Content-Length") != "0";
    if (has_body && !is_json_type(req.get_header_value("Content-Type"))) {
      set_error_and_close(res, 415, message_for_status(415));
      return;
    }
    std::string body;
    if (const auto refused = read_body(reader, res, body)) {
      set_error_and_close(res, *refused, message_for_status(*refused));
    } else {
      next(req, std::move(body), res);
    }
  };
}

void add_cors(const std::vector<std::string>& allowed, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Vary", "Origin");
  // The library refuses a request whose first line is too long or malformed before reading its
  // headers, so its origin is unknown; the answer is a bare refusal, and any page may read it
  // rather than see a network failure.
  if (req.headers.empty()) {
    res.set_header("Access-Control-Allow-Origin", "*");
    return;
  }
  const std::string origin = req.get_header_value("Origin");
  if (!origin_allowed(allowed, origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT");
  res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
  res.set_header("Access-Control-Max-Age", "600");
}

// Refused requests go to the access log with who (when the token says), where from and what.
void log_refusal(Service& service, const httplib::Request& req, int status) {
  try {
    std::optional<Id> doctor;
    if (auto account = authenticate(service, req.get_header_value("Authorization"))) doctor = account->doctor_id;
    auto db = service.db.acquire();
    record_access(*db, AccessEntry{now_seconds(), doctor, req.remote_addr, req.method, req.path, status, "refused"});
  } catch (const std::exception& error) {
    std::cerr << std::string("access log: ") + error.what() + '\n';
  }
}

void configure(httplib::Server& server, Service& service, const ListenOptions& options, RequestClock& clock) {
  server.set_payload_max_length(max_body_bytes);
  server.set_keep_alive_max_count(requests_per_connection);
  server.set_keep_alive_timeout(keep_alive_timeout.count());

  server.set_pre_routing_handler([&clock](const httplib::Request& req, httplib::Response& res) {
    clock.start();
    // A request without Content-Length or chunked framing has no body, but the HTTP library
    // would wait for the connection to close to read one (curl -X POST does this).
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      const_cast<httplib::Request&>(req).set_header("Content-Length", "0");
    }
    if (req.method == "OPTIONS") {
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library would read the body of any other method whole, with no limit.
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST" && req.method != "PUT") {
      set_error_and_close(res, 405, message_for_status(405));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs before the answer is written, so a refusal is on record by the time the client sees it.
  server.set_post_routing_handler([&service, &options](const httplib::Request& req, httplib::Response& res) {
    add_cors(options.allowed_origins, req, res);
    if (res.get_header_value("Connection") == "close") res.headers.erase("Keep-Alive");
    // Refused sign-ins are logged by the burst, not one row each.
    if (res.status >= 400 && res.status < 500 && res.status != 429 && req.path.rfind("/api/", 0) == 0) {
      log_refusal(service, req, res.status);
    }
  });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        set_error(res, res.status, message_for_status(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const PoolBusy& busy) {
      std::cerr << std::string("request refused: ") + busy.what() + '\n';
      set_error(res, 503, message_for_status(503));
      return;
    } catch (const std::exception& error) {
      std::cerr << std::string("request failed: ") + error.what() + '\n';
    } catch (...) {
      std::cerr << "request failed\n";
    }
    set_error(res, 500, message_for_status(500));
  });
  server.set_logger([&clock](const httplib::Request& req, const httplib::Response& res) {
    // One insertion per line, so lines from concurrent requests never interleave.
    std::cerr << request_log_line(now_seconds(), req.method, req.path, res.status, clock.finish()) + '\n';
  });

  for (const Route& route : routes) {
    const std::string method = route.method;
    if (method == "GET") {
      server.Get(route.pattern, [&service, &route](const httplib::Request& req, httplib::Response& res) {
        dispatch(service, route, req, {}, res);
      });
      continue;
    }
    const auto handler = with_body([&service, &route](const httplib::Request& req, std::string body,
                                                      httplib::Response& res) {
      dispatch(service, route, req, std::move(body), res);
    });
    if (method == "POST") server.Post(route.pattern, handler);
    else server.Put(route.pattern, handler);
  }
  // Any other path: its body is read within the limit too, then refused.
  const auto unknown = with_body([](const httplib::Request&, std::string, httplib::Response& res) {
    set_error(res, 404, message_for_status(404));
  });
  server.Post(".*", unknown);
  server.Put(".*", unknown);
}

std::string url_host(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int serve_http(Service& service, const ListenOptions& options) {
  const bool tls = !options.tls_cert.empty();
  TlsContext tls_context;
  if (tls) {
    tls_context = load_tls(options.tls_cert, options.tls_key);
    if (!tls_context) {
      std::cerr << "cannot load the TLS certificate or key (" << options.tls_cert << ", " << options.tls_key << ")"
                << std::endl;
      return 1;
    }
  }
  Routes routes;
  RequestClock clock;
  configure(routes, service, options, clock);

  int port = options.port;
  const int listener = open_listener(options.host, port);
  if (listener < 0) {
    std::cerr << "cannot listen on " << url_host(options.host) << ":" << options.port << std::endl;
    return 1;
  }

  // SIGINT and SIGTERM are blocked in every thread and taken by one waiter, which stops the
  // server so open transactions finish and the database closes cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bool ok = true;
  if (!routes.start()) {
    std::cerr << "cannot start the request handling" << std::endl;
    close(listener);
    return 1;
  }
  {
    FrontOptions front_options;
    front_options.listen_fd = listener;
    front_options.tls = tls_context.get();
    front_options.head_timeout = keep_alive_timeout;
    front_options.requests_per_connection = requests_per_connection;
    front_options.max_workers = max_workers;
    Front front(front_options, [&routes](ClientConnection& connection, bool head_complete, bool last) {
      return routes.answer(connection, head_complete, last);
    });
    std::thread waiter([&] {
      int received = 0;
      sigwait(&stop_signals, &received);
      front.stop();
      routes.stop();
    });

    std::cout << "listening on " << (tls ? "https://" : "http://") << url_host(options.host) << ":" << port
              << std::endl;
    try {
      front.run();
    } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
      ok = false;
      front.stop();
      routes.stop();
    }
    close(listener);
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  }  // the front's end waits for the answers still running
  return ok ? 0 : 1;
}

}  // namespace corvane::service
