#pragma once
#include <span>
#include <vector>

namespace corvane::shell {

// The application icon as PNG images: 16, 24, 32, 48, 64 and 256 pixels square.
std::vector<std::span<const unsigned char>> window_icons();

}  // namespace corvane::shell
