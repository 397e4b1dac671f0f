#pragma once
#include <string>

#include "store/database.h"
#include "support/clock.h"

namespace corvane::demo {

// Seeds the demonstration clinic, its doctor, patients and earlier signed visits the first time,
// then gives the demo doctor a fresh invitation code and returns it. Codes are kept only as
// hashes, so every start issues a new one; sign-ins already made keep working.
std::string seed_demo(store::Connection& db, support::UnixSeconds now);

}  // namespace corvane::demo
