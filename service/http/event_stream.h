#pragma once
// One event of the generation stream: "event: NAME\ndata: JSON\n\n". JSON escapes line
// breaks inside strings, so the data always fits on one line.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::service {

std::string event_text(std::string_view name, const nlohmann::json& data);

}  // namespace corvane::service
