/*
 * Expands a Brotli stream into a buffer sized to the promised length and rejects any result of
 * another length.
 */
#include "brotli_decode.h"

#include <brotli/decode.h>

namespace corvane::shell {

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream, std::size_t size) {
  std::string out(size, '\0');
  std::size_t decoded = size;
  const auto result =
      BrotliDecoderDecompress(stream.size(), stream.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  // decoded goes in as the buffer's capacity and comes back as the bytes written, so a stream that
  // expands short is caught by the size test.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

}  // namespace corvane::shell
