/*
 * Runs one SDL window on behalf of an application object. create brings up SDL, video, window and
 * GPU in that order and draws the first frame; after that each call to iterate makes one pass:
 * retry missing GPU resources, hand over a pending file, update, check for quitting, draw. Sizes
 * and scale reach the application through handle_resize. The GPU resources live in a locked slot
 * that may be empty, so each use takes the lock and checks for a value first.
 */
#include <algorithm>
#include <atomic>
#include <exception>
#include <fmt/format.h>
#include <string>
#include <utility>

#include "base/console.h"
#include "input_state.h"
#include "sdl3/sdl3.h"
#include "gpu_resources.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {
namespace {

// Starts as dark and keeps its last value while SDL reports no known theme.
std::atomic<std::uint8_t> g_system_dark{1};

// SDL and its video subsystem stay up while any window context holds them.
std::weak_ptr<void>& sdl_handle() {
  // The pointer is weak, so it lets a second context find the running session without keeping that
  // session alive itself.
  static auto* handle = new std::weak_ptr<void>;
  return *handle;
}
std::weak_ptr<void>& video_handle() {
  static auto* handle = new std::weak_ptr<void>;
  return *handle;
}
// Only its address matters. The handles need a non-null pointer, because a shared_ptr holding null
// tests false and the lookups through lock() would then miss a live session.
char g_handle_tag;

struct Hint {
  const char* name;
  const char* value;
  const char* warning;
};

// Keeps SDL from repeating the input of one device as events of another, which would report a
// single stroke or tap twice.
constexpr Hint kPointerHints[] = {
    {sdl3::HINT_PEN_TOUCH_EVENTS, "0", "Warning: Failed to disable touch events for pen devices"},
    {sdl3::HINT_PEN_MOUSE_EVENTS, "0", "Warning: Failed to disable mouse events for pen devices"},
    {sdl3::HINT_MOUSE_TOUCH_EVENTS, "0", "Warning: Failed to disable touch events for mouse"},
    {sdl3::HINT_TOUCH_MOUSE_EVENTS, "0", "Warning: Failed to disable mouse events for touch"},
};
constexpr Hint kLoopHints[] = {
    {sdl3::HINT_MAIN_CALLBACK_RATE, "120", "Warning: Failed to set SDL_MAIN_CALLBACK_RATE hint"},
    {sdl3::HINT_MAC_SCROLL_MOMENTUM, "1", "Warning: Failed to set SDL_MAC_SCROLL_MOMENTUM hint"},
};

template <std::size_t N>
void set_hints(const Hint (&hints)[N]) {
  for (const Hint& hint : hints) {
    // A refused hint costs only a warning; start-up goes on.
    if (!sdl3::SetHintWithPriority(hint.name, hint.value, sdl3::HINT_OVERRIDE)) {
      eprint_line("{}", hint.warning);
    }
  }
}

// Init with no flags runs on each call, before the shared handle is looked up. Quit runs once,
// when the last holder lets go.
Result<std::shared_ptr<void>, std::string> acquire_sdl() {
  if (!sdl3::Init(0)) return Err(sdl3::GetError());
  if (auto live = sdl_handle().lock()) return live;
  std::shared_ptr<void> handle(static_cast<void*>(&g_handle_tag), [](void*) { sdl3::Quit(); });
  sdl_handle() = handle;
  return handle;
}

// Looks for a live handle first, so one InitSubSystem serves all holders and is matched by one
// QuitSubSystem. The video handle has to go before the SDL handle, since Quit ends the subsystems
// too.
Result<std::shared_ptr<void>, std::string> acquire_video() {
  if (auto live = video_handle().lock()) return live;
  if (!sdl3::InitSubSystem(sdl3::INIT_VIDEO)) return Err(sdl3::GetError());
  std::shared_ptr<void> handle(static_cast<void*>(&g_handle_tag),
                               [](void*) { sdl3::QuitSubSystem(sdl3::INIT_VIDEO); });
  video_handle() = handle;
  return handle;
}

void read_theme_into_system_dark() {
  switch (sdl3::GetSystemTheme()) {
    case sdl3::SYSTEM_THEME_LIGHT: g_system_dark.store(0); break;
    case sdl3::SYSTEM_THEME_DARK: g_system_dark.store(1); break;
    default: break;
  }
}

// Only a Cocoa window carries its own light or dark appearance; the desktops here have none
// to set, so applying one is only counted.
void set_native_appearance(WindowContext& context, bool /*dark*/) { ++context.appearance_changes; }

// Shows a start-up failure where a user can answer the box; never blocks without one.
void show_error_box(const std::string& text) {
  // SDL takes the message as a C string, which would end at an embedded nul.
  if (text.find('\0') != std::string::npos) return;
  const std::string wrapped = wrap_error_box_text(text);
  sdl3::ShowSimpleMessageBox(sdl3::MESSAGEBOX_ERROR, "Initialization Error", wrapped.c_str(), nullptr);
}

// A hidden, resizable 1920 x 1080 window centred on the screen, made through properties.
Result<std::shared_ptr<sdl3::Window>, std::string> open_window(const std::string& title) {
  const sdl3::PropertiesID props = sdl3::CreateProperties();
  sdl3::SetStringProperty(props, sdl3::PROP_WINDOW_CREATE_TITLE_STRING, title.c_str());
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_X_NUMBER, sdl3::WINDOWPOS_CENTERED);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_Y_NUMBER, sdl3::WINDOWPOS_CENTERED);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_WIDTH_NUMBER, 1920);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_HEIGHT_NUMBER, 1080);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_FLAGS_NUMBER,
                          static_cast<std::int64_t>(sdl3::WINDOW_HIDDEN | sdl3::WINDOW_RESIZABLE |
                                                    sdl3::WINDOW_HIGH_PIXEL_DENSITY));
  sdl3::Window* window = sdl3::CreateWindowWithProperties(props);
  // The properties only describe the window to be made, so they go whether or not creation worked.
  sdl3::DestroyProperties(props);
  if (!window) return Err(fmt::format("SDL error: {}", sdl3::GetError()));
  // The window belongs to the video session: the last reference to it must be dropped while a
  // video handle is still held.
  return std::shared_ptr<sdl3::Window>(window, [](sdl3::Window* w) { sdl3::DestroyWindow(w); });
}

// 1920 x 1080, or the display's usable area where that is smaller, centred in that area, so
// that no part of the window starts off-screen. Without a usable area: 1920 x 1080 centred.
sdl3::Rect initial_window_place(sdl3::Window* window) {
  sdl3::Rect usable;
  if (!sdl3::GetWindowDisplayUsableBounds(window, &usable) || usable.w <= 0 || usable.h <= 0) {
    const int centred = static_cast<int>(sdl3::WINDOWPOS_CENTERED);
    return {centred, centred, 1920, 1080};
  }
  // A usable area of 2560 x 1400 gives 1920 x 1080 at an offset of (320, 160); one of 1366 x 728
  // is filled exactly. The lower bounds equal the minimum size that create sets.
  const int w = std::clamp(usable.w, 300, 1920);
  const int h = std::clamp(usable.h, 200, 1080);
  return {usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2, w, h};
}

}  // namespace

// Fills each line with as many words as fit, counting bytes and keeping the newlines of the text.
// With a width of 10, "open the file" becomes "open the" and "file". The width must be at least 1,
// as cutting a long word removes that many bytes per round.
std::string wrap_error_box_text(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  while (!text.empty()) {
    if (text.front() == '\n') {
      out += '\n';
      column = 0;
      text.remove_prefix(1);
      continue;
    }
    const std::size_t word_end = std::min(text.find_first_of(" \n"), text.size());
    std::string_view word = text.substr(0, word_end);
    text.remove_prefix(word_end);
    // The extra 1 is the space that would join the word to the line; at column 0 no space is
    // needed.
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    // A word longer than a line (a path) is cut.
    while (word.size() > width) {
      // A word this long never fits behind other text, so it has already been moved to a fresh
      // line and column is 0 here.
      out.append(word.substr(0, width));
      out += '\n';
      word.remove_prefix(width);
    }
    out.append(word);
    column += word.size();
    // The space is taken from the input now and written only if the next word stays on the same
    // line, so a wrapped line neither ends nor starts with it.
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return out;
}

std::uint8_t system_dark() { return g_system_dark.load(); }

void apply_window_appearance(WindowContext& context, bool dark) {
  const std::uint8_t wanted = dark ? 1 : 0;
  // A stored 2 stands for neither theme, so the first call gets through. Later calls, one per
  // frame, act only on a change.
  if (context.applied_appearance != 2 && context.applied_appearance == wanted) return;
  context.applied_appearance = wanted;
  set_native_appearance(context, dark);
}

SDL3Application::SDL3Application(std::string window_title, std::unique_ptr<PlatformApplication> driver,
                                 GpuContextHooks hooks)
    : title(std::move(window_title)), app(std::move(driver)), gpu_hooks(std::move(hooks)) {}

// Each step needs the one before it. On failure the local handles release what was started, in
// reverse order, and window is assigned only after the GPU resources exist, so the methods that
// test it do nothing for a half-built application.
Result<void, std::string> SDL3Application::create() {
  set_hints(kPointerHints);

  // The console line first: the box may wait for its answer.
  auto fail = [](std::string text) -> Result<void, std::string> {
    eprint_line("Failed to initialize SDL3 platform: {}", text);
    show_error_box(text);
    return Err(std::move(text));
  };

  auto sdl = acquire_sdl();
  if (!sdl) return fail(sdl.error());
  set_hints(kLoopHints);
  auto video = acquire_video();
  if (!video) return fail(video.error());
  // SDL's video subsystem supplies the theme, so this has to wait until it is up.
  read_system_theme();

  // SDL receives the title as a C string and would cut it short at the nul.
  const std::size_t nul = title.find('\0');
  if (nul != std::string::npos) {
    return fail(fmt::format("Invalid window title: nul byte found in provided data at position: {}", nul));
  }

  auto opened = open_window(title);
  if (!opened) return fail(opened.error());
  std::shared_ptr<sdl3::Window> sdl_window = std::move(opened).value();
  sdl3::Window* raw_window = sdl_window.get();
  sdl3::SetWindowMinimumSize(raw_window, 300, 200);
  // The window was centred for its first size: a smaller one moves to stay in view.
  const sdl3::Rect place = initial_window_place(raw_window);
  // Done while the window is still hidden, and before the GPU hook reads its pixel size.
  sdl3::SetWindowSize(raw_window, place.w, place.h);
  sdl3::SetWindowPosition(raw_window, place.x, place.y);

  Result<GpuResources, std::string> gpu = gpu_hooks.create(raw_window);
  if (!gpu) {
    // Removes the window before the error box, which may stay open until it is answered.
    sdl_window.reset();
    return fail(gpu.error());
  }

  // The application sees the device before it moves into the shared slot; from then on it is
  // reached through the slot's lock.
  app->device_created(gpu.value());
  // Filled before the first frame below, because reading the query needs a filled cell.
  fill_input_state_query(platform_detail::make_sdl_input_state_query());

  auto slot = std::make_shared<GpuContext>(std::optional<GpuResources>(std::move(gpu).value()));
  auto context = std::make_unique<WindowContext>(std::move(sdl).value(), std::move(video).value(),
                                                 std::move(sdl_window), std::move(slot));
  const bool dark = app->is_dark_theme();
  set_native_appearance(*context, dark);
  sdl3::ShowWindow(raw_window);
  sdl3::RaiseWindow(raw_window);
  // Records what was set before the window was shown, so the first frame update does not apply the
  // same appearance again.
  context->applied_appearance = dark ? 1 : 0;
  window = std::move(context);

  // Must precede the first update: the application driver skips a frame while it has no window
  // size.
  handle_resize();
  if (pending_file) {
    // The file is taken out before the call, so it is delivered once. Coming after the resize and
    // before the update, it can already show in the first frame.
    PersistentFile file = std::move(*pending_file);
    pending_file.reset();
    app->open_file(std::move(file));
  }
  run_frame_update();
  render_if_requested();
  return {};
}

void SDL3Application::read_system_theme() { read_theme_into_system_dark(); }

void SDL3Application::handle_resize() {
  if (!window) return;
  sdl3::Window* w = window->window();
  const float scale = sdl3::GetWindowDisplayScale(w);
  int points_w = 0, points_h = 0, pixels_w = 0, pixels_h = 0;
  if (!sdl3::GetWindowSize(w, &points_w, &points_h)) points_w = points_h = 0;
  if (!sdl3::GetWindowSizeInPixels(w, &pixels_w, &pixels_h)) pixels_w = pixels_h = 0;
  input.window_width = static_cast<float>(points_w);
  input.window_height = static_cast<float>(points_h);
  // The application counts in 1/256 of a point: a width of 1920 is passed as 491520.
  app->set_display_scale(static_cast<std::uint32_t>(points_w) * 256u,
                         static_cast<std::uint32_t>(points_h) * 256u, scale);

  // The application has its new size by now even if there is no GPU yet; only the viewport needs
  // resources and a non-empty pixel size.
  auto guard = window->gpu->write();
  if (!guard || !(*guard)->has_value()) return;
  if (pixels_w <= 0 || pixels_h <= 0) return;
  gpu_hooks.update_viewport_definition(***guard, static_cast<std::uint32_t>(pixels_w),
                                       static_cast<std::uint32_t>(pixels_h));
}

// Returns at once while resources exist or the slot is busy, so iterate can call it on every pass.
void SDL3Application::try_create_gpu_resources() {
  if (!window) return;
  {
    // This guard has to be gone before write() below asks for the same lock, hence the inner
    // scope.
    auto guard = window->gpu->try_read();
    if (!guard || (*guard)->has_value()) return;
  }
  int points_w = 0, points_h = 0, pixels_w = 0, pixels_h = 0;
  sdl3::GetWindowSize(window->window(), &points_w, &points_h);
  sdl3::GetWindowSizeInPixels(window->window(), &pixels_w, &pixels_h);
  // A window without area, such as a minimized one, is left for a later pass.
  if (points_w <= 0 || points_h <= 0 || pixels_w <= 0 || pixels_h <= 0) return;

  std::optional<GpuResources> created;
  try {
    // Creation runs without holding the slot's lock; only the finished resources are moved in
    // under it.
    Result<GpuResources, std::string> result = gpu_hooks.create(window->window());
    if (result) {
      app->device_created(result.value());
      created.emplace(std::move(result).value());
    }
  } catch (...) {
    // A failed attempt is retried by the next iteration.
  }
  if (created) {
    bool stored = false;
    {
      // Scoped so that the lock is free again when handle_resize takes it.
      auto guard = window->gpu->write();
      if (guard) {
        **guard = std::move(created);
        stored = true;
      }
    }
    // Gives the new resources the current viewport.
    if (stored) handle_resize();
  }
  // Set after a failed attempt too. While it stays set, iterate does not report idle, so the loop
  // comes back to try again.
  window->redraw_requested = true;
}

// Needs a window: callers check for it or have just made it.
void SDL3Application::run_frame_update() {
  app->update_frame(*window);
  apply_window_appearance(*window, app->is_dark_theme());
}

void SDL3Application::render_if_requested() {
  if (!window->redraw_requested) return;
  auto guard = window->gpu->try_write();
  // With the slot busy or empty the request stays set and is tried again on the next pass.
  if (!guard || !(*guard)->has_value()) return;
  app->render_frame(***guard);
  ++frames_drawn;
  window->redraw_requested = false;
}

int SDL3Application::iterate() {
  idle = false;
  try_create_gpu_resources();
  if (pending_file) {
    PersistentFile file = std::move(*pending_file);
    pending_file.reset();
    app->open_file(std::move(file));
  }
  // Without a window a pending file has still been handed over, but there is nothing to update or
  // draw.
  if (!window) return sdl3::APP_CONTINUE;
  run_frame_update();
  if (app->should_quit()) return sdl3::APP_SUCCESS;
  quit_sent = false;
  // Worked out before drawing, which clears the request: a pass that draws does not count as idle.
  idle = !window->redraw_requested && !app->wants_frames();
  render_if_requested();
  return window->exit_requested ? sdl3::APP_SUCCESS : sdl3::APP_CONTINUE;
}

}  // namespace orvel
