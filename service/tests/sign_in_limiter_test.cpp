// The brake on guessing invitation codes, on its own clock: when an address is blocked, that
// attempts which sign in do not count, and how its refused attempts gather into one burst per
// window.
#include <gtest/gtest.h>

#include "api/sign_in_limiter.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;

TEST(SignInLimiter, BlocksAtTheLimitUntilTheOldestFailureLeavesTheWindow) {
  SignInLimiter limiter(3, 10min);
  const auto start = SignInLimiter::Clock::time_point{} + 1h;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.admit("10.0.0.1", start + i * 1min)) << i;
  // Failures at start, +1 and +2 minutes fill the limit of three, so the attempt at +3 minutes is
  // refused, while another address is untouched.
  EXPECT_FALSE(limiter.admit("10.0.0.1", start + 3min));
  EXPECT_TRUE(limiter.admit("10.0.0.2", start + 3min));
  EXPECT_FALSE(limiter.admit("10.0.0.1", start + 10min - 1s));
  // Refused attempts do not count: at +10 minutes the failure at start leaves the window and two
  // remain inside, so the address is admitted.
  EXPECT_TRUE(limiter.admit("10.0.0.1", start + 10min));
}

TEST(SignInLimiter, AttemptsThatSignInAreTakenBack) {
  SignInLimiter limiter(3, 10min);
  const auto start = SignInLimiter::Clock::time_point{} + 1h;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(limiter.admit("10.0.0.1", start + i * 1s)) << i;
    // Taking an attempt back at the same time point erases it, so ten sign-ins leave nothing
    // behind and exactly three fresh attempts still fit.
    limiter.take_back("10.0.0.1", start + i * 1s);
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.admit("10.0.0.1", start + 1min)) << i;
  EXPECT_FALSE(limiter.admit("10.0.0.1", start + 1min));
}

TEST(SignInLimiter, RefusalsGatherIntoOneBurstPerAddressAndWindow) {
  SignInLimiter limiter(3, 10min);
  const auto start = SignInLimiter::Clock::time_point{} + 1h;
  for (int i = 0; i < 25; ++i) limiter.record_refusal("10.0.0.1", start + i * 10s, 1000 + i * 10);
  limiter.record_refusal("10.0.0.2", start + 5min, 1300);

  EXPECT_TRUE(limiter.closed_bursts(start + 10min - 1s).empty());
  const auto first = limiter.closed_bursts(start + 10min);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].address, "10.0.0.1");
  EXPECT_EQ(first[0].first_at, 1000);
  EXPECT_EQ(first[0].count, 25u);
  // Closed bursts are handed out only once.
  EXPECT_TRUE(limiter.closed_bursts(start + 10min).empty());

  limiter.record_refusal("10.0.0.1", start + 11min, 1660);
  const auto open = limiter.open_bursts();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].address, "10.0.0.1");
  EXPECT_EQ(open[0].count, 1u);
  EXPECT_EQ(open[1].address, "10.0.0.2");
  EXPECT_EQ(open[1].count, 1u);
  // open_bursts hands out every open burst, here in address order, and empties them, so neither
  // list returns them again.
  EXPECT_TRUE(limiter.open_bursts().empty());
  EXPECT_TRUE(limiter.closed_bursts(start + 1h).empty());
}

}  // namespace
}  // namespace corvane::api
