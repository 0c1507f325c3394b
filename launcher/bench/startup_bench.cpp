// Time from starting the real program to its first presented frame, on a first start (a fresh
// home: assets copied, shaders compiled) and on repeat starts, beside the floor of a bare
// window that creates the same device and presents one cleared frame; and what the program
// holds in memory once started. All under a private Xvfb. The first frame is seen from
// outside: the window's pixels change from the empty screen when the first frame is
// presented.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "xvfb_server.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// One pixel of the screen, without its alpha byte.
unsigned long screen_pixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return value;
}

// `output`, when given, receives the program's standard output.
pid_t start_program(const char* binary, const std::string& home, const std::string& output = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
  if (!output.empty()) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) dup2(out, 1);
  }
  // Settings and caches of a user who has started the program before, never the real user's.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  execl(binary, binary, static_cast<char*>(nullptr));
  _exit(127);
}

// A private Xvfb screen, a connection to it and a fresh home for the program; the pixel
// watched is the screen's centre, inside the centred window.
struct BenchScreen {
  orvel::testing::XvfbServer server;
  Display* display = nullptr;
  std::string home = "/tmp";

  BenchScreen(int width, int height) : server(width, height) {}
  ~BenchScreen() {
    if (display) XCloseDisplay(display);
    std::error_code ignored;
    if (home != "/tmp") std::filesystem::remove_all(home, ignored);
  }
  // False, with the reason given to the benchmark, when the screen cannot be had.
  bool open(benchmark::State& state, const char* name) {
    if (!server.start()) {
      state.SkipWithError(server.error().c_str());
      return false;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
      state.SkipWithError("cannot open the Xvfb display");
      return false;
    }
    std::string pattern = std::string("/tmp/orvel-") + name + "-bench-XXXXXX";
    if (mkdtemp(pattern.data())) home = pattern;
    return true;
  }
  unsigned long centre_pixel() const {
    return screen_pixel(display, DisplayWidth(display, DefaultScreen(display)) / 2,
                        DisplayHeight(display, DefaultScreen(display)) / 2);
  }
  // Seconds from `started` until the centre pixel is no longer `empty`; nothing when the
  // program ended or showed nothing within 30 s.
  std::optional<double> first_frame(pid_t pid, Clock::time_point started, unsigned long empty) const {
    for (;;) {
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      if (centre_pixel() != empty) return seconds;
      int status = 0;
      if (seconds > 30.0 || waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
      usleep(500);
    }
  }
  // Empties the home, as a user who never started the program has it.
  void fresh_home() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
  // One start of `binary` timed to its first frame, the program ended after it; the screen is
  // empty again on return. Nothing when it showed nothing.
  std::optional<double> time_start(const char* binary, unsigned long empty) const {
    const Clock::time_point started = Clock::now();
    const pid_t pid = start_program(binary, home);
    const std::optional<double> seconds = first_frame(pid, started, empty);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (seconds)
      while (centre_pixel() != empty) usleep(1000);
    return seconds;
  }
};

// Starts of `binary` on a 1280 x 800 screen; with `fresh`, each in an emptied home, else after
// one untimed start that leaves the home as a returning user has it.
void time_starts(benchmark::State& state, const char* binary, bool fresh, const char* name) {
  BenchScreen screen(1280, 800);
  if (!screen.open(state, name)) return;
  const unsigned long empty = screen.centre_pixel();
  bool failed = !fresh && !screen.time_start(binary, empty);
  for (auto _ : state) {
    if (failed) break;
    if (fresh) screen.fresh_home();
    const std::optional<double> seconds = screen.time_start(binary, empty);
    failed = !seconds;
    if (failed) break;
    state.SetIterationTime(*seconds);
  }
  if (failed) state.SkipWithError("the program ended or showed nothing within 30 s");
}

// The floor: a bare window, the same device, one cleared frame.
void BM_BareWindowFirstFrame(benchmark::State& state) { time_starts(state, ORVEL_BARE_WINDOW_BINARY, false, "bare"); }
BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// Repeat starts: settings, copied assets and compiled shaders are already in the home.
void BM_StartupToFirstFrame(benchmark::State& state) { time_starts(state, ORVEL_BINARY, false, "startup"); }
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// First starts, each with a fresh home.
void BM_FirstStartToFirstFrame(benchmark::State& state) { time_starts(state, ORVEL_BINARY, true, "first-start"); }
BENCHMARK(BM_FirstStartToFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The resident set (VmRSS) of a running process in MB; 0 when it cannot be read.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib * 1024.0 / 1e6;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0.0;
}

// The figures of the program's last "[memory]" lines, in MB: layer canvases, display
// textures, tool blit records and text atlases; none without the first three.
std::optional<std::array<double, 4>> memory_breakdown_mb(const std::string& output) {
  std::ifstream in(output);
  std::optional<std::array<double, 4>> last;
  double text_atlases = 0.0;
  for (std::string line; std::getline(in, line);) {
    std::array<double, 4> mb{};
    if (std::sscanf(line.c_str(),
                    "[memory] layer canvases: %lf MB, display textures: %lf MB, tool blit records: %lf MB",
                    &mb[0], &mb[1], &mb[2]) == 3)
      last = mb;
    std::sscanf(line.c_str(), "[memory] text atlases: %lf MB", &text_atlases);
  }
  if (last) (*last)[3] = text_atlases;
  return last;
}

// A first start on a full-HD screen, left untouched for 15 s after its first frame: the
// resident memory is the counter, broken down by what the program reports it holds (the
// rest: libraries, the GPU driver's other textures and compiled pipelines, the heap's own);
// the time is the start-up's.
void BM_ResidentMemoryAfterStartup(benchmark::State& state) {
  BenchScreen screen(1920, 1080);
  if (!screen.open(state, "resident")) return;
  const unsigned long empty = screen.centre_pixel();
  const std::string output = screen.home + "/output.txt";
  double resident = 0.0;
  std::optional<std::array<double, 4>> breakdown;
  bool failed = false;
  for (auto _ : state) {
    const Clock::time_point started = Clock::now();
    const pid_t pid = start_program(ORVEL_BINARY, screen.home, output);
    const std::optional<double> seconds = screen.first_frame(pid, started, empty);
    failed = !seconds;
    if (!failed) {
      std::this_thread::sleep_for(std::chrono::seconds(15));
      resident = resident_mb(pid);
      failed = resident == 0.0;
      breakdown = memory_breakdown_mb(output);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (failed) break;
    state.SetIterationTime(*seconds);
  }
  if (failed) state.SkipWithError("the program ended, showed nothing within 30 s or hid its memory");
  state.counters["resident_MB"] = resident;
  if (!breakdown) return;
  const auto [layers, display, tool_blit, text_atlases] = *breakdown;
  state.counters["layer_canvases_MB"] = layers;
  state.counters["display_textures_MB"] = display;
  state.counters["tool_blit_records_MB"] = tool_blit;
  state.counters["text_atlases_MB"] = text_atlases;
  state.counters["rest_MB"] = resident - layers - display - tool_blit - text_atlases;
}
BENCHMARK(BM_ResidentMemoryAfterStartup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
