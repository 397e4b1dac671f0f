/*
 * Keeps every open connection in all_ and the idle ones in idle_, in the order they became idle.
 * Each connection stores its own list iterators, so it leaves either list in constant time.
 * make_room evicts from the front of idle_.
 */
#include "http/connection_table.h"

#include <algorithm>
#include <vector>

namespace corvane::http {

bool ConnectionTable::make_room() {
  if (all_.size() < cap_) return true;
  if (idle_.empty()) return false;
  OpenConnection* oldest = idle_.front();
  remove(*oldest);
  // The connection is unlisted before evict runs, so a remove called during evict does nothing.
  oldest->evict();
  return true;
}

void ConnectionTable::add(OpenConnection& connection) {
  connection.all_at_ = all_.insert(all_.end(), &connection);
  connection.listed_ = true;
  peak_ = std::max(peak_, all_.size());
}

std::size_t ConnectionTable::take_peak() {
  const std::size_t peak = peak_;
  // The peak restarts from the current count, not from zero.
  peak_ = all_.size();
  return peak;
}

void ConnectionTable::remove(OpenConnection& connection) {
  if (!connection.listed_) return;
  set_idle(connection, false);
  all_.erase(connection.all_at_);
  connection.listed_ = false;
}

void ConnectionTable::set_idle(OpenConnection& connection, bool idle) {
  if (!connection.listed_ || connection.idle_ == idle) return;
  if (idle) connection.idle_at_ = idle_.insert(idle_.end(), &connection);
  else idle_.erase(connection.idle_at_);
  connection.idle_ = idle;
}

void ConnectionTable::stop_all() {
  // A connection may leave the table while it stops.
  const std::vector<OpenConnection*> open(all_.begin(), all_.end());
  for (OpenConnection* connection : open) connection->stop();
}

}  // namespace corvane::http
