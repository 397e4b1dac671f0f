#pragma once
// Drafting with a model behind an OpenAI-compatible chat-completions endpoint, streamed.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/drafter.h"

namespace corvane::ai {

struct ModelConfig {
  std::string api_key;   // never logged, never sent anywhere but the model endpoint
  std::string base_url;  // e.g. https://api.example.com/v1 ; plain http only to loopback
  std::string model;
  std::chrono::seconds idle_timeout{60};
};

// Reads CORVANE_AI_API_KEY, CORVANE_AI_BASE_URL and CORVANE_AI_MODEL. No key: nullopt (demo
// mode). A key without the other two, or an address that is neither https nor loopback http,
// throws std::runtime_error with a message for the administrator (never containing the key).
std::optional<ModelConfig> model_config_from_env();

struct DraftResult {
  bool ok = false;
  std::string draft;  // the cleaned final record when ok
  std::string error;  // a message for the doctor in Traditional Chinese when not ok
};

// Streams one draft. on_text gets each upstream text delta as it arrives and returns false
// when the client has gone away, which cancels the upstream request. on_reset is called when
// text already sent has to be replaced. Nothing is stored here.
DraftResult draft_with_model(const ModelConfig& config, std::string_view notes,
                             const std::vector<domain::Answer>& answers,
                             const std::optional<std::string>& current_draft,
                             const std::optional<std::string>& previous_record,
                             const std::function<bool(std::string_view)>& on_text,
                             const std::function<bool()>& on_reset);

}  // namespace corvane::ai
