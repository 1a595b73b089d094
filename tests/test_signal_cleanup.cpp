// The end of a process at once (an exception no task caught, on any thread)
// against a temporary being made on another: the file is removed however
// the two meet. Each case runs in a child process, since the end is final.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tessera_console_1/signal_cleanup.h"

namespace {

// What the child reports through its exit status.
enum child_status { removed = 0, left_behind = 2, made_while_ending = 3 };

int run_in_child(int (*body)(const std::string&), const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body(path));
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The file exists but is not held yet when the end comes: the end waits
// for the step and removes what it held.
int end_while_made(const std::string& path) {
  cleanup_on_signal guard;
  std::atomic<bool> made{false};
  std::thread maker([&] {
    cleanup_on_signal::making step;
    if (step.ending()) return;
    ::close(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    made = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cleanup_on_signal::hold(cleanup_on_signal::mapping, path);
  });
  while (!made) std::this_thread::yield();
  cleanup_on_signal::remove_held();
  const int status = exists(path) ? left_behind : removed;
  maker.join();
  return status;
}

// A step that begins once the end has come makes nothing.
int made_after_the_end(const std::string&) {
  cleanup_on_signal guard;
  cleanup_on_signal::remove_held();
  int status = removed;
  std::thread maker([&] {
    cleanup_on_signal::making step;
    if (!step.ending()) status = made_while_ending;
  });
  maker.join();
  return status;
}

TEST(SignalCleanup, AnEndAtOnceRemovesATemporaryMadeOnAnotherThread) {
  const std::string path = testing::TempDir() + "signal_cleanup_" + std::to_string(getpid());
  ::unlink(path.c_str());
  EXPECT_EQ(run_in_child(end_while_made, path), removed);
  EXPECT_FALSE(exists(path));
  ::unlink(path.c_str());
  EXPECT_EQ(run_in_child(made_after_the_end, path), removed);
}

}  // namespace
