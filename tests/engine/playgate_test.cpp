/*
 * Tests PlaybackGate, a gate built on a lock file. A playing instance keeps it closed: Reset
 * closes it, Set opens it, and another process can close it by holding a shared lock on the same
 * file. WaitAt blocks while the gate is closed; the blocked wait shows up as an exclusive lock
 * request that is waiting. GateClosed and ExclusiveLockAwaited inspect the lock state from
 * outside. Eventually polls them, because the worker thread and the spawned process run on their
 * own schedules.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/playgate.h"
#include "gateprobe.h"
#include "lockwait.h"
#include "scopedenv.h"
#include "testdir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 5000ms) {
  // Polls every 5 ms until f holds or the limit passes. The last call after the deadline still
  // catches a condition that became true during the final sleep.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

}  // namespace

TEST(PlaybackGate, WorkerWaitsWhileThisInstancePlays) {
  TTestDir dir;
  PlaybackGate gate(dir.File("gate.lock"));
  // A fresh gate must let a waiter through at once; a closed gate here would hang the test.
  PlaybackGate::WaitAt(gate.Path());  // open at creation
  gate.Reset();
  EXPECT_TRUE(GateClosed(gate.Path()));
  std::atomic<bool> passed{false};
  std::thread worker([&] {
    PlaybackGate::WaitAt(gate.Path());
    passed = true;
  });
  // The worker's lock request is seen waiting: it has reached the gate and stops there.
  EXPECT_TRUE(Eventually([&] { return ExclusiveLockAwaited(gate.Path()); }));
  EXPECT_FALSE(passed);
  gate.Set();
  EXPECT_TRUE(Eventually([&] { return passed.load(); }));
  worker.join();
  EXPECT_FALSE(GateClosed(gate.Path()));
}

TEST(PlaybackGate, AnotherInstancePlayingHoldsTheWorkerUntilItDies) {
  TTestDir dir;
  const std::string path = dir.File("gate.lock");
  // Another "instance": a process holding a shared lock on the same file.
  pid_t pid;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // POSIX_SPAWN_SETPGROUP with pgroup 0 puts the child in a new group whose id is its own pid, so
  // kill(-pid) later reaches both flock and the sleep it runs.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // flock -s takes a shared lock on the gate file and keeps it while sleep runs, so it acts as
  // another playing instance.
  std::vector<std::string> args = {"flock", "-s", "-o", path, "sleep", "30"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawnp(&pid, "flock", nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  ASSERT_TRUE(Eventually([&] { return GateClosed(path); }));

  PlaybackGate gate(path);
  std::atomic<bool> passed{false};
  std::thread worker([&] {
    PlaybackGate::WaitAt(gate.Path());
    passed = true;
  });
  EXPECT_TRUE(Eventually([&] { return ExclusiveLockAwaited(path); }));
  EXPECT_FALSE(passed);
  // The kernel releases flock locks when the holder dies, so the worker must pass without any
  // cleanup by the dead process.
  kill(-pid, SIGKILL);  // a crash: the kernel drops its lock
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(Eventually([&] { return passed.load(); }));
  worker.join();
}

TEST(PlaybackGate, PathFromTheEnvironment) {
  {
    const TScopedEnv gate("SONVARIX_GATE", "/some/where.lock");
    EXPECT_EQ(PlaybackGate::DefaultPath(), "/some/where.lock");
  }
  const TScopedEnv none("SONVARIX_GATE", std::nullopt);
  // With the variable unset, DefaultPath still yields a non-empty path of its own.
  EXPECT_NE(PlaybackGate::DefaultPath(), "");
}
