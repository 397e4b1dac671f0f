#include "ai/model_client.h"

namespace corvane::ai {

std::optional<ModelConfig> model_config_from_env() { return std::nullopt; }
DraftResult draft_with_model(const ModelConfig&, std::string_view, const std::vector<domain::Answer>&,
                             const std::optional<std::string>&, const std::function<bool(std::string_view)>&,
                             const std::function<bool()>&) {
  return {false, "", "AI 服務尚未設定"};
}

}  // namespace corvane::ai
