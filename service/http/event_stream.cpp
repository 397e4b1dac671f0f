/*
 * Builds one server-sent event from a name and the to_wire text of its JSON data.
 */
#include "http/event_stream.h"

#include "api/json_io.h"

namespace corvane::service {

std::string event_text(std::string_view name, const nlohmann::json& data) {
  std::string text = "event: ";
  text += name;
  text += "\ndata: ";
  text += to_wire(data);
  text += "\n\n";
  return text;
}

}  // namespace corvane::service
