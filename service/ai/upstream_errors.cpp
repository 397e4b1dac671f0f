/*
 * Turns a failed model answer into the message the doctor sees: for_status maps an HTTP status,
 * for_error_code maps an error code found inside a successful answer, and for_finish_reason maps
 * how a streamed answer ended, giving an empty string when the record finished normally.
 */
#include "ai/upstream_errors.h"

#include "ai/event_stream.h"

namespace corvane::ai::upstream_error {

std::string for_status(int status, std::string_view body) {
  auto code = "（" + std::to_string(status) + "）";
  if (status == 401 || status == 403) return std::string(bad_key);
  // A 429 whose body carries the insufficient_quota code means the quota is spent; any other 429
  // is shown as a busy service.
  if (status == 429) return std::string(parse_chat_body(body).error_code == "insufficient_quota" ? quota : busy);
  if (status == 408) return std::string(timed_out);
  if (status >= 500) return "AI 服務暫時無法使用" + code;
  if (status == 404) return "AI 服務位址或模型名稱有誤" + code + "，請聯絡診所管理者";
  if (status >= 400) return "AI 服務拒絕了這次請求" + code + "，請聯絡診所管理者";
  return "AI 服務回應異常" + code + "，請聯絡診所管理者";
}

std::string for_error_code(std::string_view code) {
  if (code == "insufficient_quota") return std::string(quota);
  if (code == "rate_limit_exceeded") return std::string(busy);
  if (code == "invalid_api_key") return std::string(bad_key);
  return std::string(failed);
}

std::string for_finish_reason(std::string_view reason) {
  if (reason.empty() || reason == "stop") return {};
  if (reason == "length") return std::string(too_long);
  if (reason == "content_filter") return std::string(filtered);
  return {};
}

}  // namespace corvane::ai::upstream_error
