/*
 * Draws invitation codes and tokens from OpenSSL's random source and hashes text with SHA-256, all
 * returned as text.
 */
#include "support/secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace corvane::support {
namespace {

constexpr std::string_view code_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr std::size_t code_length = 16;
constexpr std::size_t code_group = 4;

void random_bytes(unsigned char* out, std::size_t count) {
  // A failed draw throws rather than leaving the buffer unfilled.
  if (RAND_bytes(out, static_cast<int>(count)) != 1) throw std::runtime_error("the system random source failed");
}

std::string hex(const unsigned char* data, std::size_t count) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string new_invite_code() {
  // Rejection sampling keeps every letter equally likely: bytes above the last whole multiple
  // of the alphabet size are drawn again.
  constexpr unsigned limit = 256 - 256 % code_alphabet.size();
  std::string code;
  // The loop runs to 16 letters plus 3 dashes, 19 characters in all; a dash goes in whenever the
  // length modulo 5 is 4, at positions 4, 9 and 14.
  while (code.size() < code_length + code_length / code_group - 1) {
    unsigned char byte = 0;
    random_bytes(&byte, 1);
    if (byte >= limit) continue;
    if (code.size() % (code_group + 1) == code_group) code += '-';
    code += code_alphabet[byte % code_alphabet.size()];
  }
  return code;
}

std::optional<std::string> canonical_invite_code(std::string_view typed) {
  std::string code;
  for (const char c : typed) {
    // Dashes, spaces and tabs are dropped anywhere in the input, and only ASCII letters are
    // upcased. A 17th letter fails at once, which bounds the work on long input.
    if (c == '-' || c == ' ' || c == '\t') continue;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (code_alphabet.find(upper) == std::string_view::npos || code.size() == code_length) return std::nullopt;
    code += upper;
  }
  if (code.size() != code_length) return std::nullopt;
  return code;
}

std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  random_bytes(bytes.data(), bytes.size());
  return hex(bytes.data(), bytes.size());
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return hex(digest.data(), length);
}

}  // namespace corvane::support
