#pragma once
// What the service and the page agree on: the events of a drafting stream, the frame each one is
// written in, and the one error object a refusal carries.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::api {

enum class StreamEvent {
  text,   // data: the next piece of the draft
  reset,  // data: null; what was sent so far is void and the draft starts over
  error,  // data: the message for the doctor, the text an error object carries
  done,   // data: the whole draft, as stored
};

// The events' names, by enumerator. The page's stream reader (desktop/ui/app.js) uses the same.
inline constexpr std::array<std::string_view, 4> stream_event_names = {"text", "reset", "error", "done"};

constexpr std::string_view name_of(StreamEvent event) { return stream_event_names[static_cast<std::size_t>(event)]; }

// "event: NAME\ndata: JSON\n\n". JSON escapes line breaks inside strings, so the data always fits
// on one line.
std::string event_frame(StreamEvent event, const nlohmann::json& data);

// The body of every refusal: {"error": message}, the message in Traditional Chinese.
nlohmann::json error_object(std::string_view message);

}  // namespace corvane::api
