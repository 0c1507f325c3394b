#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "layer_state.h"
#include "sdl3/sdl3.h"

namespace orvel::sdl3 {
namespace {

std::mutex g_init_mutex;
std::optional<std::thread::id> g_init_thread;

// SDL may only be initialised from the thread that initialised it first.
bool on_init_thread() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (!g_init_thread) g_init_thread = std::this_thread::get_id();
  if (*g_init_thread == std::this_thread::get_id()) return true;
  SDL_SetError("SDL can only be initialized on the thread that first initialized it");
  return false;
}

// Text input starts off, as in SDL3; SDL2 starts it with the video subsystem.
void after_video_init() { SDL_StopTextInput(); }

bool video_driver_requested() {
  const char* env = SDL_getenv("SDL_VIDEODRIVER");
  const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return (env && *env) || (hint && *hint);
}

// SDL2 falls back to a display-less driver when no display is reachable, and a window
// there could never be seen or closed. Such drivers serve only when asked for by name.
bool video_is_headless_fallback() {
  if (video_driver_requested()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string name = driver;
  return name == "offscreen" || name == "dummy" || name == "evdev";
}

std::atomic<std::uint64_t> g_video_generation{1};

}  // namespace

namespace detail {
std::uint64_t video_generation() { return g_video_generation.load(); }
void bump_video_generation() { g_video_generation.fetch_add(1); }
}  // namespace detail

int RunApp(int argc, char* argv[], main_func main_function, void* /*reserved*/) {
  return main_function(argc, argv);
}

bool Init(std::uint32_t flags) { return InitSubSystem(flags); }

bool InitSubSystem(std::uint32_t flags) {
  if (!on_init_thread()) return false;
  const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  Uint32 sdl_flags = 0;
  if (flags & INIT_VIDEO) sdl_flags |= SDL_INIT_VIDEO;
  if (flags & INIT_EVENTS) sdl_flags |= SDL_INIT_EVENTS;
  // Long compositions arrive whole instead of cut at SDL2's fixed event buffer.
  if (!had_video && (flags & INIT_VIDEO)) {
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // Before SDL saves the handler it restores on shutdown: errors for a window destroyed by
    // another program can arrive while the display closes.
    detail::install_x11_error_handler();
  }
  if (SDL_InitSubSystem(sdl_flags) != 0) return false;
  if (!had_video && (flags & INIT_VIDEO)) {
    if (video_is_headless_fallback()) {
      SDL_QuitSubSystem(sdl_flags);
      SDL_SetError("No available video device");
      return false;
    }
    after_video_init();
  }
  return true;
}

std::uint32_t WasInit(std::uint32_t flags) {
  const Uint32 sdl = SDL_WasInit(0);
  std::uint32_t result = 0;
  if ((flags & INIT_VIDEO) && (sdl & SDL_INIT_VIDEO)) result |= INIT_VIDEO;
  if ((flags & INIT_EVENTS) && (sdl & SDL_INIT_EVENTS)) result |= INIT_EVENTS;
  return result;
}

void QuitSubSystem(std::uint32_t flags) {
  if (flags & INIT_VIDEO) {
    const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (had_video && SDL_WasInit(SDL_INIT_VIDEO) == 0) detail::bump_video_generation();
  }
  if (flags & INIT_EVENTS) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void Quit() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) detail::bump_video_generation();
  SDL_Quit();
}

std::string GetError() { return SDL_GetError(); }

std::string GetCurrentVideoDriver() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

bool SetHintWithPriority(const char* name, const char* value, HintPriority priority) {
  const SDL_HintPriority p = priority == HINT_OVERRIDE ? SDL_HINT_OVERRIDE
                             : priority == HINT_NORMAL ? SDL_HINT_NORMAL
                                                       : SDL_HINT_DEFAULT;
  return SDL_SetHintWithPriority(name, value, p) == SDL_TRUE;
}

std::optional<std::string> GetHint(const char* name) {
  const char* value = SDL_GetHint(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

namespace {

// The iteration interval the rate hint asks for; zero runs unpaced.
std::chrono::nanoseconds callback_interval() {
  const std::optional<std::string> rate = GetHint(HINT_MAIN_CALLBACK_RATE);
  if (!rate) return std::chrono::nanoseconds(0);
  const double hz = std::strtod(rate->c_str(), nullptr);
  if (!(hz > 0.0)) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hz));
}

}  // namespace

int EnterAppMainCallbacks(int argc, char* argv[], AppInit_func init, AppIterate_func iterate,
                          AppEvent_func event, AppQuit_func quit) {
  using Clock = std::chrono::steady_clock;
  void* appstate = nullptr;
  AppResult result = init(&appstate, argc, argv);
  while (result == APP_CONTINUE) {
    Event ev;
    while (result == APP_CONTINUE && PollEvent(&ev)) result = event(appstate, &ev);
    if (result != APP_CONTINUE) break;
    const Clock::time_point started = Clock::now();
    result = iterate(appstate);
    if (result != APP_CONTINUE) break;
    // Iterations start at least one interval apart: a late one is never made up by a burst.
    const std::chrono::nanoseconds interval = callback_interval();
    if (interval.count() > 0) std::this_thread::sleep_until(started + interval);
  }
  quit(appstate, result);
  Quit();
  return result == APP_FAILURE ? 1 : 0;
}

}  // namespace orvel::sdl3
