#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace corvane::shell {

// Expands one Brotli stream that must come to exactly `size` bytes; nullopt when it does not.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream, std::size_t size);

}  // namespace corvane::shell
