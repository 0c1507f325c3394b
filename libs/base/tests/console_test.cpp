/*
 * Checks that a console line reaches standard output, and that a failed write costs only the line
 * and not the process. Failures are provoked with a pipe that has no reader, a full device and a
 * file-size limit of zero, and are judged by the change in the dropped-write counter or by errno.
 * Cases that replace descriptors for good or lower a process limit run in a forked child, which
 * hands its verdict back as an exit status.
 */
#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/process_signals.h"

namespace orvel {
namespace {

TEST(Console, PrintsOneLine) {
  testing::internal::CaptureStdout();
  print_line("User data directory: {}", "/tmp/x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "User data directory: /tmp/x\n");
}

// Standard output on another descriptor while it lives.
class StdoutOnto {
 public:
  // The copy of descriptor 1 must exist before dup2 replaces it; the initialiser runs before the
  // body, which ensures that. `fd` stays open and belongs to the caller.
  explicit StdoutOnto(int fd) : saved_(::dup(1)) { ::dup2(fd, 1); }
  ~StdoutOnto() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(Console, AFailedWriteIsDroppedCountedAndReportedOnce) {
  ignore_write_failure_signals();
  int closed_pipe[2];
  ASSERT_EQ(::pipe(closed_pipe), 0);
  ::close(closed_pipe[0]);
  const int full_disk = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full_disk, 0);
  // Only the difference from this value is checked, so drops counted earlier do not matter.
  const std::uint64_t before = dropped_console_writes();
  testing::internal::CaptureStderr();
  {
    StdoutOnto out(closed_pipe[1]);
    print_line("lost {}", 1);
    print_line("lost {}", 2);
  }
  {
    StdoutOnto out(full_disk);
    print_line("lost {}", 3);
  }
  // Three lines are lost but one message appears: it names the pipe's error, which came first, and
  // the full device adds none.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed printing to stdout: Broken pipe\n");
  EXPECT_EQ(dropped_console_writes() - before, 3u);
  ::close(closed_pipe[1]);
  ::close(full_disk);

  testing::internal::CaptureStdout();
  print_line("still here");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\n");
}

// Runs `body` in a child process with the program's signal dispositions; gives its exit
// status, or -1 when a signal ended it.
int exit_status_in_child(const std::function<int()>& body) {
  // Buffered output would otherwise be copied into the child and could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ignore_write_failure_signals();
    ::_exit(body());
  }
  int status = 0;
  // -2 means fork or wait failed; it cannot be confused with an exit status (0 to 255) or with -1.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessSignals, AClosedPipeOrTheFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  // A console line into a closed pipe: dropped, and the program goes on.
  EXPECT_EQ(exit_status_in_child([] {
              int fds[2];
              if (::pipe(fds) != 0) return 2;
              ::close(fds[0]);
              ::dup2(fds[1], 2);
              ::dup2(fds[1], 1);
              const std::uint64_t before = dropped_console_writes();
              print_line("lost");
              return dropped_console_writes() == before + 1 ? 0 : 1;
            }),
            0);
  // A write past the file-size limit gives EFBIG.
  EXPECT_EQ(exit_status_in_child([] {
              std::FILE* file = std::tmpfile();
              rlimit limit{};
              if (!file || ::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              // With a soft limit of 0 even the first byte is too far; by default the resulting
              // SIGXFSZ would end the child.
              limit.rlim_cur = 0;
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              return ::write(::fileno(file), "x", 1) < 0 && errno == EFBIG ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace orvel
