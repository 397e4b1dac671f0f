// A crash in the middle of a run of writes loses nothing that was acknowledged: of the only
// service process, or of one of two on the same database while the other keeps serving.
#include <chrono>
#include <thread>

#include "crash_writes.h"
#include "service_process.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Sets no pause between streamed chunks, so generations finish quickly and many writes land before
// the kill.
const Env no_pauses = {{"CORVANE_DEMO_CHUNK_MS", "0"}};

// Polls every 2 ms until `count` steps are acknowledged, or until the writer has stopped, so a
// writer that failed early cannot hang the test.
void wait_for(const std::atomic<int>& acks, int count, const std::atomic<bool>& finished) {
  while (acks < count && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Kills the only process partway through a run of writes, restarts on the same file, and requires
// every acknowledged step and an intact database.
TEST(Crash, EveryAcknowledgedChangeAndItsAuditSurviveAKill) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  WriteLog log;
  std::string token;
  {
    ServiceProcess service(db, {"--demo"}, no_pauses);
    Api api(service.port());
    api.login(service.demo_code());
    token = api.token;
    std::atomic<bool> finished{false};
    // A stop flag that is never set, so the writer runs until the service dies or the patient
    // limit is reached.
    const std::atomic<bool> never{false};
    std::thread writer([&] {
      write_visits(service.port(), token, "當機測試", log, never);
      finished = true;
    });
    // Waits for at least 37 steps at five per patient, so the kill comes after seven or more whole
    // patients and possibly partway through the next.
    wait_for(log.acks, 37, finished);
    service.kill_hard();
    writer.join();
  }
  // `done` holds one entry per patient, so this requires at least five patients to have been
  // registered.
  ASSERT_GE(log.done.size(), 5u);

  ServiceProcess restarted(db);
  Api api(restarted.port());
  api.token = token;
  expect_acknowledged(api, log.done);
  // SQLite's own integrity check must still report ok after the hard kill.
  EXPECT_EQ(db_text(db, "PRAGMA integrity_check"), "ok");
}

TEST(Crash, KillingOneOfTwoProcessesLosesNothingEitherAcknowledged) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess survivor(db, {"--demo"}, no_pauses);
  Api api(survivor.port());
  api.login(survivor.demo_code());
  WriteLog killed_log;
  WriteLog survivor_log;
  {
    // The victim starts without --demo and is written to with the survivor's token, so a token
    // issued by one process must work on the other.
    ServiceProcess victim(db, {}, no_pauses);
    std::atomic<bool> victim_done{false};
    std::atomic<bool> survivor_done{false};
    std::atomic<bool> stop{false};
    const std::atomic<bool> never{false};
    bool survivor_kept_on = false;
    bool victim_wrote_all = false;
    std::thread to_victim([&] {
      victim_wrote_all = write_visits(victim.port(), api.token, "甲程序病人", killed_log, never);
      victim_done = true;
    });
    std::thread to_survivor([&] {
      survivor_kept_on = write_visits(survivor.port(), api.token, "乙程序病人", survivor_log, stop);
      survivor_done = true;
    });
    wait_for(killed_log.acks, 37, victim_done);
    wait_for(survivor_log.acks, 10, survivor_done);
    // If the victim's writer finished before the kill, it stopped on a failed request and not
    // because of the kill.
    EXPECT_FALSE(victim_done) << "failed before the kill: " << killed_log.failure;
    victim.kill_hard();
    to_victim.join();
    // The survivor goes on answering through and after the kill.
    wait_for(survivor_log.acks, survivor_log.acks + 15, survivor_done);
    stop = true;
    to_survivor.join();
    EXPECT_TRUE(survivor_kept_on) << survivor_log.failure << survivor.stderr_text();
    EXPECT_FALSE(victim_wrote_all) << "the kill came after every write";
  }
  ASSERT_GE(killed_log.done.size(), 5u);
  ASSERT_GE(survivor_log.done.size(), 5u);

  ServiceProcess restarted(db, {}, no_pauses);
  Api again(restarted.port());
  again.token = api.token;
  // Both the survivor and a freshly started process must show every acknowledged step from both
  // writers.
  for (Api* reader : {&api, &again}) {
    expect_acknowledged(*reader, killed_log.done);
    expect_acknowledged(*reader, survivor_log.done);
  }
  // Both still take writes, and every clinic's chains are unbroken.
  api.create_patient("當機後病人");
  again.create_patient("當機後病人");
  // The verify command run against the shared database must exit 0.
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

}  // namespace
}  // namespace corvane::test
