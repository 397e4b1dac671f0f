#pragma once
// The service's one error convention: a refusal with its HTTP status and a message the doctor
// can act on, in Traditional Chinese.
#include <stdexcept>
#include <string>

namespace corvane::api {

struct ApiError : std::runtime_error {
  ApiError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

}  // namespace corvane::api
