#pragma once
// Knobs read from the environment at start. AI settings are read by the model client itself.
#include <chrono>
#include <cstddef>
#include <string>

namespace corvane::api {

struct Settings {
  std::chrono::milliseconds demo_chunk_pause{40};  // CORVANE_DEMO_CHUNK_MS
  std::size_t demo_chunk_chars = 4;                // characters per demo chunk: a reading pace
  int token_days = 30;                             // CORVANE_TOKEN_DAYS
  std::string time_zone = "Asia/Taipei";           // CORVANE_TIMEZONE
  std::size_t db_connections = 32;                 // CORVANE_DB_CONNECTIONS: most open at once
  std::chrono::milliseconds head_timeout{5000};    // CORVANE_HEAD_TIMEOUT_MS: a whole request head
  std::chrono::milliseconds body_timeout{30000};   // CORVANE_BODY_TIMEOUT_MS: a whole body, from its first byte
  std::size_t max_connections = 0;                 // CORVANE_MAX_CONNECTIONS: 0 follows the descriptor limit
  // CORVANE_DRAFT_THREADS: drafts written at once. A draft takes a database connection as it ends;
  // half the default connections leaves the other half to requests when many end together.
  std::size_t draft_threads = 16;
};

// Throws std::runtime_error naming the variable when a value is malformed.
Settings settings_from_env();

}  // namespace corvane::api
