/*
 * Writes a drafting stream's event frames and the error object a refusal carries.
 */
#include "api/wire.h"

#include "api/json_io.h"

namespace corvane::api {

std::string event_frame(StreamEvent event, const nlohmann::json& data) {
  std::string text = "event: ";
  text += name_of(event);
  text += "\ndata: ";
  text += to_wire(data);
  text += "\n\n";
  return text;
}

nlohmann::json error_object(std::string_view message) { return {{"error", message}}; }

}  // namespace corvane::api
