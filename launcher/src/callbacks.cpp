#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/state/memory_breakdown.h"
#include "core/state/viewport/release_while_resting.h"
#include "forwarding_application.h"
#include "shell_delegate.h"
#include "launcher/idle_heap_trim.h"
#include "launcher/launcher.h"
#include "launcher/orvel_app.h"
#include "product/product.h"
#include "sdl3/sdl3.h"
#include "gpu/main_gpu_features.h"
#include "toolkit/application_driver.h"
#include "toolkit/frame_pacing.h"
#include "toolkit/gpu_hooks.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {
namespace {

std::atomic<bool> g_entered{false};
// About 2 ms of work per empty frame on a busy machine: at most two a second while idle.
constexpr std::int32_t kIdleWaitMs = 500;
DriverFactory g_driver_factory = &make_shell_application;

// What the loop's application state points at; lives until the process ends.
struct Shell {
  explicit Shell(SDL3Application p) : platform(std::move(p)) {}
  SDL3Application platform;
};

// Held here as well, so the never-freed record stays reachable for leak checkers.
Shell* g_shell = nullptr;

Shell& shell(void* appstate) { return *static_cast<Shell*>(appstate); }

// With ORVEL_REPORT_FRAMES set, each frame drawn to the window is written to standard output,
// so that a test or a person can see whether the window draws while nothing happens.
bool report_frames() {
  static const bool report = std::getenv("ORVEL_REPORT_FRAMES") != nullptr;
  return report;
}
std::uint64_t g_frames_reported = 0;

// With ORVEL_HEARTBEAT naming a file, each pass of the loop writes its number there, so that a
// watchdog outside can tell a loop that waits for input from one stuck in a frame.
class Heartbeat {
 public:
  Heartbeat() {
    if (const char* path = std::getenv("ORVEL_HEARTBEAT")) fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  void beat() {
    if (fd_ < 0) return;
    // Fixed width: each write replaces the whole previous number.
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(++count_));
    if (length > 0) (void)!pwrite(fd_, text, static_cast<std::size_t>(length), 0);
  }

 private:
  int fd_ = -1;
  std::uint64_t count_ = 0;
};

void heartbeat() {
  static Heartbeat beating;
  beating.beat();
}

std::int32_t idle_wait_ms(SDL3Application& platform) {
  std::int32_t wait = kIdleWaitMs;
  // The driver sits under the dialog runner and the first document's wait.
  const auto* driver =
      platform.app ? dynamic_cast<const ApplicationDriver*>(&innermost_application(*platform.app)) : nullptr;
  if (std::optional<Duration> tick = driver ? next_periodic_tick(driver->layers) : std::nullopt) {
    const std::uint64_t ns = tick->as_nanos_saturating();
    const std::uint64_t ms = ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0);
    wait = static_cast<std::int32_t>(std::min<std::uint64_t>(ms, static_cast<std::uint64_t>(wait)));
  }
  return wait;
}

// What the program gives back once it rests: what the panels hold only for their next blit or
// resample, then the heap's freed pages (theirs among them). The memory line says what is
// left.
void give_back_memory(SDL3Application& platform) {
  auto* driver = platform.app ? dynamic_cast<ApplicationDriver*>(&innermost_application(*platform.app)) : nullptr;
  if (auto* app = driver ? dynamic_cast<OrvelApp*>(driver->delegate.get()) : nullptr) {
    release_while_resting(app->editor().panel_view_states);
    write_stdout(memory_breakdown_line(memory_breakdown(app->editor())));
  }
  malloc_trim(0);
}

}  // namespace

std::optional<PersistentFile> command_line_document(int argc, char* argv[]) {
  if (argc < 2 || !argv[1]) return std::nullopt;
  struct stat info;
  if (stat(argv[1], &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return PersistentFile::file_system(argv[1]);
}

bool IdleHeapTrim::pass(bool idle, Clock::time_point now) {
  if (!idle) {
    idle_since_.reset();
    trimmed_ = false;
    return false;
  }
  if (!idle_since_) idle_since_ = now;
  if (trimmed_ || now - *idle_since_ < kQuiet) return false;
  trimmed_ = true;
  trim_();
  return true;
}

void set_driver_factory(DriverFactory factory) { g_driver_factory = factory; }

sdl3::AppResult app_init(void** appstate, int argc, char* argv[]) {
  set_product(orvel_product());
  // The device request is fixed before the platform asks for a device.
  set_main_gpu_features(startup_gpu_features());
  // SDL's start connects to the session bus, which may fork a helper. Started before the driver
  // factory starts its threads (the demo build): a child forked while another thread holds a
  // lock, such as the sanitizer's allocator, can wait for it forever, and the start with it.
  // A failure here is reported by create().
  (void)sdl3::Init(0);
  SDL3Application platform(std::string(product().display_name), g_driver_factory(),
                           window_gpu_hooks());
  platform.pending_file = command_line_document(argc, argv);
  // A failure is printed (and shown where a user can answer) by create().
  if (!platform.create()) return sdl3::APP_FAILURE;
  g_shell = new Shell(std::move(platform));
  *appstate = g_shell;
  return sdl3::APP_CONTINUE;
}

sdl3::AppResult app_iterate(void* appstate) {
  SDL3Application& platform = shell(appstate).platform;
  if (!platform.window) {
    if (!platform.create()) return sdl3::APP_FAILURE;
  }
  const auto result = static_cast<sdl3::AppResult>(platform.iterate());
  if (report_frames() && platform.frames_drawn != g_frames_reported) {
    g_frames_reported = platform.frames_drawn;
    print_line("Frames presented: {}", g_frames_reported);
  }
  // Nothing changed and nothing animates: wait for input instead of pacing empty frames,
  // at most until a widget's periodic tick is due. The bound lets work finished elsewhere
  // (queued messages, dialogs, jobs) show soon after.
  heartbeat();
  static IdleHeapTrim heap_trim([] { give_back_memory(shell(g_shell).platform); });
  const bool idle = result == sdl3::APP_CONTINUE && platform.idle;
  heap_trim.pass(idle, IdleHeapTrim::Clock::now());
  if (idle) sdl3::WaitEventTimeout(idle_wait_ms(platform));
  return result;
}

sdl3::AppResult app_event(void* appstate, sdl3::Event* event) {
  return static_cast<sdl3::AppResult>(shell(appstate).platform.handle_event(*event));
}

void app_quit(void* appstate, sdl3::AppResult /*result*/) {
  g_entered.store(false);
  if (!appstate) return;
  SDL3Application& platform = shell(appstate).platform;
  if (platform.window) platform.release_pen_buttons();
  print_line("SDL3Application quit");
}

int run_main(int argc, char** argv) {
  // Our own copies, exactly argc of them.
  std::vector<std::string> args(argv, argv + argc);
  std::vector<char*> pointers;
  pointers.reserve(args.size());
  for (std::string& arg : args) pointers.push_back(arg.data());
  return sdl3::RunApp(static_cast<int>(pointers.size()), pointers.data(), &SDL_main, nullptr);
}

}  // namespace orvel

extern "C" int SDL_main(int argc, char* argv[]) {
  if (orvel::g_entered.exchange(true)) {
    orvel::eprint_line("Ignoring duplicate SDL_main invocation.");
    return 0;
  }
  return orvel::sdl3::EnterAppMainCallbacks(argc, argv, orvel::app_init, orvel::app_iterate,
                                            orvel::app_event, orvel::app_quit);
}
