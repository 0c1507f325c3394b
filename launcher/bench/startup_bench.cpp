// Time from starting the real program to its first presented frame, under a private Xvfb.
// The first frame is seen from outside: the window's pixels change from the empty screen to
// the theme's background when the first frame is presented.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "xvfb_server.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// The centre of the 1280 × 800 screen, inside the centred window.
unsigned long screen_pixel(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 640, 400, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return value;
}

pid_t start_program(const std::string& home) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
  // Settings and caches of a user who has started the program before, never the real user's.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  execl(ORVEL_BINARY, ORVEL_BINARY, static_cast<char*>(nullptr));
  _exit(127);
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  orvel::testing::XvfbServer server;
  if (!server.start()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("cannot open the Xvfb display");
    return;
  }
  char home_template[] = "/tmp/orvel-startup-bench-XXXXXX";
  const std::string home = mkdtemp(home_template) ? home_template : "/tmp";
  const unsigned long empty = screen_pixel(display);
  bool failed = false;
  for (auto _ : state) {
    const Clock::time_point started = Clock::now();
    const pid_t pid = start_program(home);
    double seconds = 0.0;
    for (;;) {
      seconds = std::chrono::duration<double>(Clock::now() - started).count();
      if (screen_pixel(display) != empty) break;
      int status = 0;
      if (seconds > 30.0 || waitpid(pid, &status, WNOHANG) == pid) {
        failed = true;
        break;
      }
      usleep(500);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (failed) break;
    state.SetIterationTime(seconds);
    // The next start sees the empty screen again.
    while (screen_pixel(display) != empty) usleep(1000);
  }
  if (failed) state.SkipWithError("the program ended or showed nothing within 30 s");
  XCloseDisplay(display);
  std::error_code ignored;
  if (home != "/tmp") std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
