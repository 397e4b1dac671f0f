/*
 * Serves one accepted connection, plain or TLS, as a chain of asynchronous steps on the io
 * context. The steps are: gather and check a head, read any body through a Beast parser under
 * moving deadlines, run the route on the handler pool, then post the Outcome back to write a JSON
 * answer or a chunked event stream. Every callback captures a shared_ptr to the session, so it
 * lives while an operation is pending; during a stream it also holds itself. A drafter thread
 * fills an EventChannel that pump drains on the io side. After each answer a log line is written,
 * then the session waits for the next head, lingers or closes.
 */
#include "http/session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "api/json_io.h"
#include "api/wire.h"
#include "http/event_channel.h"
#include "http/forwarded_client.h"
#include "http/head_check.h"
#include "http/limits.h"
#include "http/request_log.h"
#include "http/request_target.h"
#include "http/responses.h"
#include "http/routes.h"

namespace corvane::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Set before every write (answer, 100 Continue, stream header and chunks); when it passes, the
// tcp_stream fails the pending write and the session closes.
constexpr std::chrono::seconds write_timeout{5};
// A body may start slowly; after this it must keep up min_body_bytes_per_second on average.
constexpr std::chrono::seconds body_grace{5};
// After a refusal, what the client is still sending is read and dropped for a moment, so that
// closing does not reset the connection before the client has read the answer: a client that
// writes a whole refused body before reading gets its answer when the body is within twice the
// limit.
constexpr std::chrono::seconds linger_time{2};
// discard closes as soon as more than this many dropped bytes have arrived, even inside
// linger_time.
constexpr std::size_t linger_bytes = 2 * max_body_bytes;
// Events not yet taken by the socket; a drafter waits while a client lets more pile up.
constexpr std::size_t stream_queue_bytes = 64 * 1024;
// A head, and after it room for a body's own framing lines (chunk sizes, trailers).
constexpr std::size_t buffer_bytes = max_head_bytes + 4096;

// Anything else is refused with 405 before any body is read.
bool is_known_method(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" || method == "OPTIONS";
}

// A parse error of the body's framing, as opposed to the client going away.
bool is_framing_error(const beast::error_code& ec) {
  // Any Beast HTTP parse error counts except the two that mean the client stopped mid-message;
  // body_limit and buffer_overflow are matched before this in on_body.
  return ec.category() == make_error_code(beast_http::error::bad_chunk).category() &&
         ec != beast_http::error::end_of_stream && ec != beast_http::error::partial_message;
}

// Stream is either a plain tcp_stream or an ssl_stream over one; is_tls picks the handshake and
// the constructor.
template <class Stream>
class Session : public OpenConnection, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool is_tls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  // Registering with the connection table lets the server evict or stop this session; close_now
  // and the destructor both remove it.
  Session(ServerContext& server, tcp::socket socket, std::string address)
      : server_(server), stream_(open(std::move(socket), server)), address_(std::move(address)) {
    server_.table.add(*this);
  }
  ~Session() override { server_.table.remove(*this); }

  // The handshake runs under the head deadline, so a client that connects and stays silent is
  // closed; a failed handshake gets no answer.
  void start() {
    if constexpr (is_tls) {
      lowest().expires_after(server_.service.settings.head_timeout);
      stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return self->close_now();
        self->wait_for_head();
      });
    } else {
      wait_for_head();
    }
  }

  void evict() override { close_now(); }

  // A stop lets an answer already in progress finish, with Connection closing; only a session
  // waiting on the client is closed at once, and a running stream's channel is closed so the
  // drafter ends.
  void stop() override {
    keep_alive_ = false;
    if (channel_) channel_->close();
    if (reading_) close_now();
  }

 private:
  static Stream open(tcp::socket&& socket, ServerContext& server) {
    if constexpr (is_tls) return Stream(std::move(socket), *server.tls);
    else return Stream(std::move(socket));
  }

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  // A view into the unread bytes of buffer_; it must not be kept across prepare, commit or
  // consume.
  std::string_view buffered() const { return {static_cast<const char*>(buffer_.data().data()), buffer_.size()}; }

  // The head deadline is set once here and not renewed per read, so it bounds the whole head, not
  // each read.
  void wait_for_head() {
    if (server_.stopping) return close_now();
    facts_ = RequestFacts{};
    origin_.clear();
    head_read_ = false;
    // Shrinking only when empty keeps pipelined bytes of the next request.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();  // an idle connection keeps no buffer
    reading_ = true;
    server_.table.set_idle(*this, true);
    lowest().expires_after(server_.service.settings.head_timeout);
    read_head();
  }

  void read_head() {
    while (buffered().substr(0, 2) == "\r\n") buffer_.consume(2);  // blank lines between requests
    // The buffer is checked before reading, because a previous request may have left a whole
    // pipelined head in it.
    const std::string_view data = buffered();
    // The length includes the blank line: for "GET / HTTP/1.1\r\n\r\n" the match is at 14 and the
    // head is 18 bytes.
    if (const auto end = data.find("\r\n\r\n"); end != std::string_view::npos) return on_head(end + 4);
    // A partial head can be refused before its end arrives; the read then stops.
    if (const int refusal = unfinished_head_refusal(data)) return refuse_head(refusal);
    // At most 4096 bytes per read, and never past max_head_bytes in total.
    const std::size_t room = std::min<std::size_t>(4096, max_head_bytes - buffer_.size());
    stream_.async_read_some(buffer_.prepare(room),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close_now();  // gone, or the head deadline passed: no answer
                              self->buffer_.commit(n);
                              self->read_head();
                            });
  }

  void on_head(std::size_t length) {
    reading_ = false;
    server_.table.set_idle(*this, false);
    // Start of the duration written to the access log in answered.
    started_ = Clock::now();
    const std::string_view text = buffered().substr(0, length);
    const CheckedHead head = check_head(text);
    if (head.refusal) return refuse_head(head.refusal);
    head_read_ = true;
    RequestTarget target = decode_target(head.target);
    facts_ = {std::string(head.method), std::move(target.path), std::move(target.q),
              client_address(address_, head.field_list("X-Forwarded-For"), server_.options.trusted_proxies),
              std::string(head.field("Authorization"))};
    origin_ = head.field("Origin");
    // The short-circuit counts only keep-alive requests; with answered_ starting at 0, the request
    // that brings it to requests_per_connection is the last one kept.
    keep_alive_ = head.keep_alive() && ++answered_ < requests_per_connection && !server_.stopping;

    const bool has_body = head.chunked || head.content_length.value_or(0) > 0;
    const bool takes_body = facts_.method == "POST" || facts_.method == "PUT";
    int refusal = 0;
    // Order matters: an unknown method wins over body checks, and a declared Content-Length is
    // tested here, while chunked bodies are capped by the parser's body_limit.
    if (!is_known_method(facts_.method)) refusal = 405;
    else if (has_body && !takes_body) refusal = 400;  // never read as the next request
    else if (has_body && !api::is_json_type(head.field("Content-Type"))) refusal = 415;
    else if (head.content_length.value_or(0) > max_body_bytes) refusal = 413;
    // refuse disables keep-alive, so an unread body left in the buffer is never parsed as a
    // request.
    if (refusal) return refuse(refusal);
    if (!has_body) {
      buffer_.consume(length);
      // OPTIONS is answered here without a route; add_headers supplies its CORS fields.
      if (facts_.method == "OPTIONS") return write_answer({204, {}});
      return dispatch({});
    }

    // The parser is given the same head bytes so it learns the framing (length or chunked) itself;
    // eager lets one read parse everything already buffered.
    parser_.emplace();
    parser_->header_limit(max_head_bytes);
    parser_->body_limit(max_body_bytes);
    parser_->eager(true);
    beast::error_code ec;
    parser_->put(net::buffer(text.data(), text.size()), ec);
    buffer_.consume(length);
    // Refused when Beast does not accept the head that check_head passed.
    if (ec || !parser_->is_header_done()) return refuse(400);
    body_started_ = Clock::now();
    body_received_ = 0;
    reading_ = true;
    // The interim response is sent only to HTTP/1.1 clients that asked, before the body is read,
    // so they start sending it.
    if (!head.http_1_0 && beast::iequals(head.field("Expect"), "100-continue")) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      lowest().expires_after(write_timeout);
      return net::async_write(stream_, net::buffer(go_on.data(), go_on.size()),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) return self->close_now();
                                self->read_body();
                              });
    }
    read_body();
  }

  // The deadline is recomputed before each read: the earlier of the whole-body limit and a rate
  // limit that moves forward only as bytes arrive. At a minimum of 1000 bytes per second, 20000
  // bytes received push it to 5 s + 20 s after the body started.
  void read_body() {
    const auto whole = body_started_ + server_.service.settings.body_timeout;
    const auto at_rate =
        body_started_ + body_grace + std::chrono::milliseconds(body_received_ * 1000 / min_body_bytes_per_second);
    lowest().expires_at(std::min<Clock::time_point>(whole, at_rate));
    beast_http::async_read_some(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->on_body(ec, n); });
  }

  // Limit and framing errors get an answer; any other error means the client left or missed a
  // deadline, and the connection closes silently.
  void on_body(const beast::error_code& ec, std::size_t n) {
    body_received_ += n;
    if (ec == beast_http::error::body_limit) return refuse(413);
    if (ec == beast_http::error::buffer_overflow || is_framing_error(ec)) return refuse(400);
    if (ec) return close_now();  // gone, or too slow: no answer
    if (!parser_->is_done()) return read_body();
    reading_ = false;
    // The parser is dropped once its body is moved out, so the next head starts with a fresh one.
    std::string body = std::move(parser_->get().body());
    parser_.reset();
    dispatch(std::move(body));
  }

  // A head refused before it was read: its origin is not trusted, nor anything else in it.
  void refuse_head(int status) {
    reading_ = false;
    server_.table.set_idle(*this, false);
    started_ = Clock::now();
    keep_alive_ = false;
    write_answer(error_answer(status));
  }

  // A request refused before its route ran; what is left of its body is never read.
  void refuse(int status) {
    reading_ = false;
    keep_alive_ = false;
    parser_.reset();
    run_on_handlers([facts = facts_, status](api::Service& service) { return refuse_request(service, facts, status); });
  }

  void dispatch(std::string body) {
    run_on_handlers([facts = facts_, body = std::move(body)](api::Service& service) mutable {
      return run_route(service, facts, std::move(body));
    });
  }

  // The tracked executor keeps the io context from running out of work while the task is queued or
  // running. The Outcome is posted back so the socket is only touched from the io context. A full
  // queue is answered 503 at once.
  template <class Work>
  void run_on_handlers(Work work) {
    auto io = net::prefer(server_.io.get_executor(), net::execution::outstanding_work.tracked);
    const bool queued = server_.handlers.try_run([self = this->shared_from_this(), io, work]() mutable {
      Outcome outcome = work(self->server_.service);
      net::post(io, [self, outcome = std::move(outcome)]() mutable { self->deliver(std::move(outcome)); });
    });
    if (!queued) {
      std::cerr << "request refused: every handler is busy\n";
      write_answer(error_answer(503));
    }
  }

  void deliver(Outcome outcome) {
    if (outcome.stream) return start_stream(std::move(outcome.stream));
    write_answer(outcome.answer);
  }

  // CORS sees the Origin only when the head passed its checks; the Connection field follows
  // keep_alive_ and the head timeout.
  template <class Fields>
  void add_headers(Fields& fields) {
    add_cors(fields, server_.options.allowed_origins,
             head_read_ ? std::optional<std::string_view>(origin_) : std::nullopt);
    add_connection(fields, keep_alive_, server_.service.settings.head_timeout);
  }

  // For HEAD the same fields are sent with the body dropped.
  void write_answer(const Answer& answer) {
    auto response = json_response(answer);
    add_headers(response);
    if (facts_.method == "HEAD") {
      return send(std::make_shared<beast_http::response<beast_http::empty_body>>(std::move(response.base())),
                  answer.status);
    }
    send(std::make_shared<beast_http::response<beast_http::string_body>>(std::move(response)), answer.status);
  }

  // The message is captured in the callback so it outlives the asynchronous write.
  template <class Message>
  void send(std::shared_ptr<Message> message, int status) {
    lowest().expires_after(write_timeout);
    beast_http::async_write(stream_, *message,
                            [self = this->shared_from_this(), message, status](beast::error_code ec, std::size_t) {
                              self->answered(ec, status);
                            });
  }

  // A write error or a stopping server closes at once; an answer without keep-alive lingers so the
  // client can read it; otherwise the next head is awaited.
  void answered(const beast::error_code& ec, int status) {
    // One insertion per line, so lines from concurrent requests never interleave.
    std::cerr << request_log_line(support::now_seconds(), facts_.method, facts_.path, status,
                                  std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_)) +
                     '\n';
    if (ec || server_.stopping) return close_now();
    if (!keep_alive_) return linger();
    wait_for_head();
  }

  // The channel's wake-up posts pump through a weak_ptr, so a channel that outlives the session
  // does not keep it alive.
  void start_stream(api::StreamJob job) {
    std::weak_ptr<Session> weak = this->shared_from_this();
    auto io = net::prefer(server_.io.get_executor(), net::execution::outstanding_work.tracked);
    channel_ = std::make_shared<EventChannel>(stream_queue_bytes, [weak, io] {
      net::post(io, [weak] {
        if (auto self = weak.lock()) self->pump();
      });
    });
    // finish is called even when the job throws, so pump can still reach the stream's end.
    const bool queued = server_.drafting.try_run([channel = channel_, job = std::move(job)] {
      const api::EventSender send = [&channel](api::StreamEvent event, const nlohmann::json& data) {
        return channel->send(api::event_frame(event, data), write_timeout);
      };
      try {
        job(send);
      } catch (const std::exception& error) { std::cerr << std::string("stream failed: ") + error.what() + '\n'; }
      channel->finish();
    });
    if (!queued) {
      channel_.reset();
      std::cerr << "request refused: every drafter is busy\n";
      return write_answer(error_answer(503));
    }
    // No read or write may be under way while the drafter works: the stream keeps its connection.
    holds_itself_ = this->shared_from_this();
    auto head = std::make_shared<beast_http::response<beast_http::empty_body>>(event_stream_head());
    add_headers(*head);
    // Head and serializer are captured in the callback so they live until the header is written.
    auto serializer = std::make_shared<beast_http::response_serializer<beast_http::empty_body>>(*head);
    lowest().expires_after(write_timeout);
    beast_http::async_write_header(
        stream_, *serializer, [self = this->shared_from_this(), head, serializer](beast::error_code ec, std::size_t) {
          // header_sent_ is set even on failure, so pump can run and end the stream once the
          // drafter stops.
          self->header_sent_ = true;
          if (ec) self->fail_stream();
          self->pump();
        });
  }

  void fail_stream() {
    stream_failed_ = true;
    channel_->close();
  }

  // Writes what the drafter has queued, one chunk at a time, and ends the stream after its last.
  void pump() {
    if (!channel_ || !header_sent_ || writing_) return;
    if (!stream_failed_) {
      chunk_ = channel_->take();
      if (!chunk_.empty()) {
        writing_ = true;
        lowest().expires_after(write_timeout);
        net::async_write(stream_, beast_http::make_chunk(net::buffer(chunk_)),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                           self->writing_ = false;
                           if (ec) self->fail_stream();
                           self->pump();
                         });
        return;
      }
    }
    // After a failure nothing more is written, but the end still waits until the channel reports
    // finished.
    if (channel_->finished()) end_stream();
  }

  void end_stream() {
    // The local keeps the session alive until this method returns, after holds_itself_ is cleared.
    const auto self = std::move(holds_itself_);
    channel_.reset();
    header_sent_ = false;
    if (stream_failed_) {
      stream_failed_ = false;
      // A failed stream is logged as status 200 and then closed through the error path in
      // answered.
      return answered(net::error::broken_pipe, 200);
    }
    lowest().expires_after(write_timeout);
    net::async_write(stream_, beast_http::make_chunk_last(),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->answered(ec, 200); });
  }

  // Half-closing the send side lets the client see the end of the answer, while reading on avoids
  // a reset before it has read it.
  void linger() {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_after(linger_time);
    discarded_ = 0;
    discard();
  }

  // Reads on the lowest layer, so TLS bytes are dropped undecrypted; the buffer is cleared on each
  // round so it does not grow.
  void discard() {
    buffer_.clear();
    lowest().async_read_some(buffer_.prepare(16384),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                               self->discarded_ += n;
                               if (ec || self->discarded_ > linger_bytes) return self->close_now();
                               self->discard();
                             });
  }

  // Errors from shutdown are ignored; the socket is closed either way.
  void close_now() {
    server_.table.remove(*this);
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  ServerContext& server_;
  Stream stream_;
  const std::string address_;
  // The buffer's maximum size is buffer_bytes; a body read that would need more fails with
  // buffer_overflow, which on_body answers with 400.
  beast::flat_buffer buffer_{buffer_bytes};
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  RequestFacts facts_;
  std::string origin_;
  bool head_read_ = false;  // the head passed its checks: its Origin counts
  bool keep_alive_ = true;
  bool reading_ = false;  // waiting on the client: a stop closes at once
  // Requests taken on this connection, checked against requests_per_connection.
  std::size_t answered_ = 0;
  Clock::time_point started_;
  Clock::time_point body_started_;
  std::size_t body_received_ = 0;
  std::shared_ptr<EventChannel> channel_;
  std::shared_ptr<Session> holds_itself_;  // while a stream runs
  std::string chunk_;
  bool header_sent_ = false;
  bool writing_ = false;
  bool stream_failed_ = false;
  std::size_t discarded_ = 0;
};

}  // namespace

// no_delay sends small answers and event chunks without delay; when the peer address cannot be
// read it is left empty. The new session lives on through the callbacks start schedules.
void start_session(ServerContext& server, tcp::socket socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  const auto peer = socket.remote_endpoint(ec);
  std::string address = ec ? std::string() : peer.address().to_string();
  if (server.tls) {
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(server, std::move(socket), std::move(address))
        ->start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(server, std::move(socket), std::move(address))->start();
  }
}

}  // namespace corvane::http
