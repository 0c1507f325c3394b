#pragma once

// Record writes made to fail as on a full disk, and standard error read back, for the tests
// of what an action does when its history entry cannot be written.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace orvel::testing {

// While it lives, no file of this process can grow at all: every write to a file fails (the
// writer sees EFBIG; the signal is ignored). Pipes and terminals still take writes, so read
// standard error through StderrLines meanwhile.
class FileWritesFail {
 public:
  FileWritesFail() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    none.rlim_cur = 0;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~FileWritesFail() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileWritesFail(const FileWritesFail&) = delete;
  FileWritesFail& operator=(const FileWritesFail&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

// Standard error goes into a pipe while this lives (a full pipe drops what does not fit);
// `lines` gives what was written so far, line by line.
class StderrLines {
 public:
  StderrLines() {
    std::fflush(stderr);
    if (::pipe(pipe_) != 0) return;
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    saved_ = ::dup(2);
    ::dup2(pipe_[1], 2);
  }
  ~StderrLines() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  StderrLines(const StderrLines&) = delete;
  StderrLines& operator=(const StderrLines&) = delete;

  std::vector<std::string> lines() {
    std::fflush(stderr);
    char buffer[4096];
    ssize_t n;
    while (pipe_[0] >= 0 && (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, std::size_t(n));
    std::vector<std::string> out;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

}  // namespace orvel::testing
