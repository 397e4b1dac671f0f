/*
 * Builds model settings from the environment and runs one streamed drafting request against a
 * chat-completions endpoint. draft_with_model renders the prompt, sends it through exchange, and
 * routes each body piece either into a capped buffer (error statuses and whole JSON answers) or
 * through DataLineReader and parse_chat_chunk into DraftRelay, recording what it learns in an
 * Upstream. After the exchange it checks cancellation, HTTP status, error objects, the transport
 * outcome, the end marker and the finish reason, in that order, before the draft is checked and
 * released with relay.finish.
 */
#include "ai/model_client.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/base_url.h"
#include "ai/draft_cleanup.h"
#include "ai/event_stream.h"
#include "ai/http_transport.h"
#include "ai/prompt.h"
#include "ai/upstream_errors.h"

namespace corvane::ai {
namespace {

// An error answer is read only for its error code; a stray huge body is not kept.
constexpr std::size_t max_error_body = 64 * 1024;
// A whole non-streamed answer is one record; anything far larger is not.
constexpr std::size_t max_whole_body = 4 * 1024 * 1024;
// Caps the connect phase even when idle_timeout is longer; a shorter idle_timeout is used as it
// is.
constexpr std::chrono::seconds max_connect_time{10};

// Trims spaces, tabs and line breaks at both ends, so an unset variable and one holding only
// blanks both read as empty.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  std::string_view text = value ? value : "";
  auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

// Matches C0 controls and DEL; a CR or LF in the key would otherwise end the Authorization header
// line and start another.
bool has_control_char(std::string_view s) {
  return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

DraftResult failure(std::string_view message) { return {false, "", std::string(message)}; }

// Always asks for a stream; a server that answers with one JSON body anyway is caught by the
// streamed flag in Upstream.
std::string request_body(const ModelConfig& config, const Prompt& prompt) {
  nlohmann::json body = {
      {"model", config.model},
      {"stream", true},
      {"messages", {{{"role", "system"}, {"content", prompt.system}}, {{"role", "user"}, {"content", prompt.user}}}},
  };
  return body.dump();
}

// Everything learnt from the upstream answer while it streams in.
struct Upstream {
  // Stays -1 until on_head runs, which tells a failure before any response apart from one after
  // the status line.
  int status = -1;
  bool streamed = true;    // false for a whole JSON answer
  std::string body;        // an error answer, or a whole JSON answer
  bool done = false;       // "[DONE]" seen
  bool page_gone = false;  // on_text or on_reset returned false
  std::string error_code;  // from an error object in the answer
  std::string finish_reason;
};

bool is_success(int status) { return status >= 200 && status < 300; }

// insecure, timed_out and unreachable map directly; any other outcome depends on whether a status
// was seen: none means no answer ever started, one means it was cut off.
std::string_view transport_message(Exchange ended, const Upstream& up) {
  switch (ended) {
    case Exchange::insecure:
      return upstream_error::insecure;
    case Exchange::timed_out:
      return upstream_error::timed_out;
    case Exchange::unreachable:
      return upstream_error::unreachable;
    default:
      return up.status < 0 ? upstream_error::unreachable : upstream_error::interrupted;
  }
}

}  // namespace

std::optional<ModelConfig> model_config_from_env() {
  auto key = env_text("CORVANE_AI_API_KEY");
  // No key means demo mode; only once a key is set do the other two variables become required.
  if (key.empty()) return std::nullopt;
  auto base = env_text("CORVANE_AI_BASE_URL");
  auto model = env_text("CORVANE_AI_MODEL");
  if (base.empty() || model.empty()) {
    throw std::runtime_error(
        "CORVANE_AI_API_KEY 已設定，但缺少 CORVANE_AI_BASE_URL 或 CORVANE_AI_MODEL：兩者都要設定才能使用 AI 服務");
  }
  // The messages name the variables but never include the key's value.
  if (has_control_char(key)) throw std::runtime_error("CORVANE_AI_API_KEY 含有控制字元，請重新設定金鑰");
  auto url = parse_base_url(base);
  if (!url) {
    throw std::runtime_error(
        "CORVANE_AI_BASE_URL 格式不正確：應為 https://主機[:埠][/路徑]，例如 https://api.example.com/v1");
  }
  // Parsing checks only the form; the https-or-loopback rule is a separate check.
  if (!is_allowed_endpoint(*url)) {
    throw std::runtime_error("CORVANE_AI_BASE_URL 必須使用 https；http 只允許連到本機（127.0.0.0/8、localhost、::1）");
  }
  // idle_timeout keeps its default of 60 seconds; no variable sets it.
  return ModelConfig{std::move(key), std::move(base), std::move(model)};
}

DraftResult draft_with_model(const ModelConfig& config, std::string_view notes,
                             const std::vector<domain::Answer>& answers,
                             const std::optional<std::string>& current_draft,
                             const std::optional<std::string>& previous_record,
                             const std::function<bool(std::string_view)>& on_text,
                             const std::function<bool()>& on_reset) {
  // The config is checked again because a ModelConfig can also be built by hand; any failure
  // returns misconfigured before anything is sent.
  auto url = parse_base_url(config.base_url);
  if (!url || !is_allowed_endpoint(*url) || config.model.empty() || has_control_char(config.api_key)) {
    return failure(upstream_error::misconfigured);
  }
  Upstream up;
  DraftRelay relay(on_text, on_reset);
  DataLineReader reader;
  // Returning false stops the reader and, through on_body, the exchange. A finish_reason is kept
  // from any chunk, even one without text, and the last one seen wins.
  auto on_data = [&](std::string_view data) {
    auto chunk = parse_chat_chunk(data);
    if (!chunk.finish_reason.empty()) up.finish_reason = chunk.finish_reason;
    switch (chunk.kind) {
      // True keeps the reader going, but on_body skips every later piece once done is set.
      case ChatChunk::Kind::done:
        up.done = true;
        return true;
      case ChatChunk::Kind::error:
        up.error_code = chunk.error_code;
        return false;
      case ChatChunk::Kind::text:
        if (relay.add(chunk.text)) return true;
        up.page_gone = true;
        return false;
      case ChatChunk::Kind::other:
        return true;
    }
    return true;
  };

  OutgoingRequest request{
      .method = "POST",
      .target = url->path + "/chat/completions",
      .fields = {{"Authorization", "Bearer " + config.api_key},
                 {"Content-Type", "application/json"},
                 {"Accept", "text/event-stream"},
                 // A compressed stream may be held back by the sender until a block fills.
                 {"Accept-Encoding", "identity"}},
      .body = request_body(config, build_prompt(notes, answers, current_draft, previous_record)),
  };
  auto on_head = [&](int status, std::string_view content_type) {
    up.status = status;
    // Any Content-Type mentioning application/json is read as a whole answer; text/event-stream or
    // a missing type is treated as a stream.
    up.streamed = content_type.find("application/json") == std::string_view::npos;
  };
  auto on_body = [&](std::string_view data) {
    // Error answers and whole answers are collected rather than parsed as they come, each up to
    // its own limit: with 65536 as the limit and 65000 kept, a 2000-byte piece adds 536 bytes and
    // reading goes on with the rest dropped.
    if (!is_success(up.status) || !up.streamed) {
      auto limit = is_success(up.status) ? max_whole_body : max_error_body;
      up.body.append(data.substr(0, limit - std::min(limit, up.body.size())));
      return true;
    }
    if (up.done) return true;
    return reader.feed(data, on_data);
  };
  // A redirect is not followed: it would carry the key to another address.
  auto ended = exchange(*url, request, std::min<std::chrono::seconds>(config.idle_timeout, max_connect_time),
                        config.idle_timeout, on_head, on_body);

  // A departed client outranks everything, then a non-2xx status (judged with the kept body), then
  // an error object inside a 2xx stream, and only then the transport outcome, so an error the
  // server explained is not reported as a broken connection.
  if (up.page_gone) return failure(upstream_error::cancelled);
  if (up.status >= 0 && !is_success(up.status)) return failure(upstream_error::for_status(up.status, up.body));
  if (!up.error_code.empty()) return failure(upstream_error::for_error_code(up.error_code));
  if (ended != Exchange::complete) return failure(transport_message(ended, up));
  // A whole answer is added to the relay as one piece, as if it were a single delta, and counts as
  // done.
  if (!up.streamed) {
    auto whole = parse_chat_body(up.body);
    if (whole.kind == ChatChunk::Kind::error) return failure(upstream_error::for_error_code(whole.error_code));
    up.finish_reason = whole.finish_reason;
    up.done = true;
    if (!relay.add(whole.text)) return failure(upstream_error::cancelled);
  }
  // A stream that ended cleanly without [DONE] is treated as cut short.
  if (!up.done) return failure(upstream_error::interrupted);
  // A non-empty message for the finish reason fails the draft; an empty one lets it through.
  if (auto message = upstream_error::for_finish_reason(up.finish_reason); !message.empty()) return failure(message);

  // The draft must be non-empty and pass has_section before relay.finish runs, so a rejected draft
  // never reaches finish.
  auto draft = relay.draft();
  if (draft.empty()) return failure(upstream_error::empty);
  if (!has_section(draft)) return failure(upstream_error::not_a_record);
  if (!relay.finish()) return failure(upstream_error::cancelled);
  return {true, std::move(draft), ""};
}

}  // namespace corvane::ai
