#include "base/console.h"

#include <unistd.h>
#if defined(__APPLE__)
#define orvel_purge_stream fpurge
#else
#include <stdio_ext.h>
#define orvel_purge_stream __fpurge
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace orvel {
namespace {

std::mutex g_console_mutex;  // keeps texts of different threads whole
std::atomic<std::uint64_t> g_dropped{0};

// The first failure of each stream has been reported (guarded by g_console_mutex).
bool g_reported[2] = {false, false};

std::FILE* stream_file(int stream) { return stream == 0 ? stdout : stderr; }
const char* stream_name(int stream) { return stream == 0 ? "stdout" : "stderr"; }

// Every byte to the stream's descriptor; 0 or the error number.
int write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Bytes other code left in the stream's buffer go out first, keeping the order. Whatever
// cannot be written is thrown away so that it is not retried into a later line.
int flush_buffered(std::FILE* file) {
  if (std::fflush(file) == 0) return 0;
  const int error = errno;
  orvel_purge_stream(file);
  std::clearerr(file);
  return error;
}

void write_all(int stream, std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(g_console_mutex);
  std::FILE* file = stream_file(stream);
  int error = flush_buffered(file);
  if (error == 0) error = write_fd(::fileno(file), text);
  if (error == 0) return;
  g_dropped.fetch_add(1, std::memory_order_relaxed);
  if (g_reported[stream]) return;
  g_reported[stream] = true;
  const std::string report = std::string("failed printing to ") + stream_name(stream) + ": " + std::strerror(error) + "\n";
  std::FILE* other = stream_file(1 - stream);
  if (flush_buffered(other) == 0) (void)write_fd(::fileno(other), report);
}

}  // namespace

void write_stdout(std::string_view text) { write_all(0, text); }
void write_stderr(std::string_view text) { write_all(1, text); }

std::uint64_t dropped_console_writes() { return g_dropped.load(std::memory_order_relaxed); }

}  // namespace orvel
