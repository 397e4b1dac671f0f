#pragma once
// What the doctor is told when drafting with the model fails. Every message says what happened
// and what to do; none repeats anything from the request or the answer.
#include <string>
#include <string_view>

namespace corvane::ai::upstream_error {

inline constexpr std::string_view misconfigured = "AI 服務設定有誤，請聯絡診所管理者";
inline constexpr std::string_view unreachable = "無法連線到 AI 服務";
inline constexpr std::string_view insecure = "無法安全連線到 AI 服務（憑證驗證失敗），請聯絡診所管理者";
inline constexpr std::string_view bad_key = "AI 服務金鑰無效，請聯絡診所管理者";
inline constexpr std::string_view busy = "AI 服務目前忙碌，請稍後再試";
inline constexpr std::string_view quota = "AI 服務額度已用完，請聯絡診所管理者";
inline constexpr std::string_view interrupted = "AI 回應中斷，請重新生成";
inline constexpr std::string_view timed_out = "AI 服務逾時未回應，請重新生成";
inline constexpr std::string_view failed = "AI 服務發生錯誤，請重新生成";
inline constexpr std::string_view too_long = "AI 回應超過長度上限，請精簡看診重點後重新生成";
inline constexpr std::string_view filtered = "AI 服務拒絕產生這份內容，請修改看診重點後重新生成";
inline constexpr std::string_view empty = "AI 沒有產生病歷內容，請重新生成";
inline constexpr std::string_view not_a_record = "AI 回應不是病歷格式，請重新生成";
inline constexpr std::string_view cancelled = "已停止生成";

// The message for an answer with a status outside 200–299; body is the answer's text, read
// only for the error code that tells a spent quota from a busy service.
std::string for_status(int status, std::string_view body);

// The message for an error object inside a successful answer.
std::string for_error_code(std::string_view code);

// The message for how the answer ended: "stop" and an unset reason are a finished record.
std::string for_finish_reason(std::string_view reason);

}  // namespace corvane::ai::upstream_error
