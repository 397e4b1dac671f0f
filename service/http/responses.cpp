/*
 * Builds what the service sends back: the JSON error answer and its wording per status, the CORS
 * and connection fields, and response heads for a JSON answer or an event stream. These functions
 * only set fields and bodies; sending them is the caller's work.
 */
#include "http/responses.h"

#include "api/json_io.h"
#include "api/wire.h"
#include "http/cors.h"

namespace corvane::http {

// Each listed status has its own wording; any other status gets one wording when it is 5xx and
// another otherwise.
std::string message_for_status(int status) {
  switch (status) {
    case 400:
      return "請求格式錯誤";
    case 404:
      return "找不到這個項目";
    case 405:
      return "不支援這個請求方法";
    case 413:
      return "資料太大，請縮短內容後再試";
    case 414:
      return "網址太長";
    case 415:
      return "請以 JSON 格式送出資料";
    case 431:
      return "請求標頭太大";
    case 503:
      return "目前使用人數較多，請稍後再試";
    default:
      return status >= 500 ? "伺服器發生錯誤，請稍後再試" : "無法處理這個請求";
  }
}

Answer error_answer(int status, std::string_view message) { return {status, api::to_wire(api::error_object(message))}; }

Answer error_answer(int status) { return error_answer(status, message_for_status(status)); }

void add_cors(beast_http::fields& fields, const std::vector<std::string>& allowed,
              const std::optional<std::string_view>& origin) {
  // Vary: Origin is set on every answer because the allow-origin value depends on the request's
  // Origin.
  fields.set(beast_http::field::vary, "Origin");
  if (!origin) {
    // A head refused unread has no known Origin; "*" lets any page read the error instead of
    // seeing a network failure.
    fields.set(beast_http::field::access_control_allow_origin, "*");
    return;
  }
  // An origin not on the list gets no allow fields, so a browser keeps the answer from that page.
  if (!origin_allowed(allowed, *origin)) return;
  fields.set(beast_http::field::access_control_allow_origin, *origin);
  fields.set(beast_http::field::access_control_allow_methods, "GET, POST, PUT");
  fields.set(beast_http::field::access_control_allow_headers, "content-type, authorization");
  fields.set(beast_http::field::access_control_max_age, "600");
}

void add_connection(beast_http::fields& fields, bool keep_alive, std::chrono::milliseconds idle_timeout) {
  if (keep_alive) {
    // The idle timeout is given in whole seconds, truncated: 5500 ms gives "timeout=5".
    fields.set(beast_http::field::keep_alive,
               "timeout=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle_timeout).count()));
  } else {
    fields.set(beast_http::field::connection, "close");
  }
}

beast_http::response<beast_http::string_body> json_response(const Answer& answer) {
  beast_http::response<beast_http::string_body> response{static_cast<beast_http::status>(answer.status), 11};
  if (!answer.json.empty()) {
    response.set(beast_http::field::content_type, "application/json; charset=utf-8");
    response.body() = answer.json;
  }
  // A 204 carries no Content-Length; every other answer states its body size, 0 when json is
  // empty.
  if (answer.status != 204) response.content_length(response.body().size());
  return response;
}

beast_http::response<beast_http::empty_body> event_stream_head() {
  beast_http::response<beast_http::empty_body> response{beast_http::status::ok, 11};
  response.set(beast_http::field::content_type, "text/event-stream; charset=utf-8");
  response.set(beast_http::field::cache_control, "no-cache");
  response.set("X-Accel-Buffering", "no");
  // Chunked with no length, so the stream can stay open for as many events as follow.
  response.chunked(true);
  return response;
}

}  // namespace corvane::http
