#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "launcher/launcher.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/sdl3_platform.h"
#include "golden_image.h"
#include "xvfb_server.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

using Clock = std::chrono::steady_clock;

struct Observed {
  int frames = 0;
  Clock::time_point first, last;
  int close_requests_sent = 0;
  int quit_requests = 0;
  int duplicate_result = -1;
  std::string duplicate_stderr;
  bool cursor_cached = false;
  bool x11_handles = false;
  int frames_presented = 0;
  // Window pixels read back after frames were presented: inside the drawn rectangle and on
  // the cleared background.
  unsigned long shape_pixel = 0, background_pixel = 0;
  bool pixels_read = false;
};
Observed g_seen;

constexpr int kCloseAtFrame = 40;
// Frames are drawn up to here only: a full-size frame on a software device is slow.
constexpr int kReadPixelsAtFrame = 4;
constexpr int kGiveUpAtFrame = 1200;

class ClosingApp final : public PlatformApplication {
 public:
  bool is_dark_theme() override { return true; }
  void set_display_scale(std::uint32_t, std::uint32_t, float) override {}
  void update_frame(PlatformServices& services) override {
    const Clock::time_point now = Clock::now();
    // The first frame belongs to the window's creation, not to the paced loop.
    if (++g_seen.frames == 2) g_seen.first = now;
    g_seen.last = now;
    if (g_seen.frames == 2) check_window(services);
    if (g_seen.frames == kReadPixelsAtFrame) read_pixels(services);
    if (g_seen.frames == 3) {
      ::testing::internal::CaptureStderr();
      g_seen.duplicate_result = SDL_main(0, nullptr);
      g_seen.duplicate_stderr = ::testing::internal::GetCapturedStderr();
    }
    if (g_seen.frames == kCloseAtFrame) g_seen.close_requests_sent = testing::send_close_request("Orvel");
    if (g_seen.frames >= kGiveUpAtFrame) quit_ = true;
    if (g_seen.frames < kReadPixelsAtFrame) services.request_redraw();
  }
  void handle_input_event(const InputEvent&, PlatformServices&) override {}
  void request_quit() override {
    ++g_seen.quit_requests;
    quit_ = true;
  }
  bool should_quit() override { return quit_; }
  void open_file(PersistentFile) override {}
  // One red rectangle over a blue background, through the real shape pipeline and surface.
  void render_frame(GpuResources& gpu) override {
    if (!resources_) {
      resources_ = std::make_unique<ResourceDatabase>();
      auto fonts = IconFonts::from_sources(builtin_icon_fonts());
      for (int i = 0; i < 3; ++i) {
        resources_->glyph_atlases.push_back(
            std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, i == 1, i == 2 ? 2 : 1, 1.0f)));
      }
      PainterFrame frame;
      Shape rect;
      rect.geom = {pack16(900, 500), pack16(200, 100)};
      rect.color_primary = 0xFF0000FF;
      rect.opacity_modulate_and_padding = 255;
      frame.shapes.push_back(rect);
      frame.identities.push_back({1, 0});
      shapes_.update(std::move(frame), false, false);
    }
    const FrameLayer layer{&shapes_, {}, &buffer_};
    renderer_.render_frame(gpu, *resources_, std::span(&layer, 1), {0.0, 0.0, 1.0, 1.0});
    if (renderer_.last_frame.presented) ++g_seen.frames_presented;
  }
  void release_gpu_resources() override {}
  void create_gpu_resources(GpuResources&, GpuFrameContext&) override {}

 private:
  static void read_pixels(PlatformServices& services) {
    auto* window = dynamic_cast<WindowContext*>(&services);
    if (!window) return;
    const sdl3::PropertiesID props = sdl3::GetWindowProperties(window->window());
    auto* display = static_cast<Display*>(
        sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto x11_window =
        static_cast<::Window>(sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (!display || !x11_window) return;
    auto pixel = [&](int x, int y) -> unsigned long {
      XImage* image = XGetImage(display, x11_window, x, y, 1, 1, AllPlanes, ZPixmap);
      if (!image) return ~0ul;
      const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
      XDestroyImage(image);
      return value;
    };
    // The 1920 x 1080 window is centred on a smaller screen: read where it is visible.
    g_seen.shape_pixel = pixel(1000, 550);
    g_seen.background_pixel = pixel(500, 300);
    g_seen.pixels_read = true;
  }

  std::unique_ptr<ResourceDatabase> resources_;
  ShapeAnimation shapes_;
  ShapeBuffer buffer_;
  FrameRenderer renderer_;

  // A real display has system cursors (the first use creates one, later uses reuse it) and
  // native window handles.
  static void check_window(PlatformServices& services) {
    auto* window = dynamic_cast<WindowContext*>(&services);
    if (!window) return;
    window->set_cursor(3);
    sdl3::Cursor* first = window->cursors[3].cursor;
    window->set_cursor(1);
    window->set_cursor(3);
    g_seen.cursor_cached = first != nullptr && window->cursors[3].cursor == first &&
                           window->current_cursor == 3;
    window->set_cursor(0);
    // The GPU surface is made from these.
    const sdl3::PropertiesID props = sdl3::GetWindowProperties(window->window());
    g_seen.x11_handles =
        sdl3::GetPointerProperty(props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr) != nullptr &&
        sdl3::GetNumberProperty(props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0) != 0;
  }
  bool quit_ = false;
};

TEST(Callbacks, QuitWithoutAStateOnlyClearsTheReentryFlag) {
  ::testing::internal::CaptureStdout();
  app_quit(nullptr, sdl3::APP_FAILURE);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Window, OpensRunsPacedFramesAndEndsWhenClosed) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  set_driver_factory([]() -> std::unique_ptr<PlatformApplication> { return std::make_unique<ClosingApp>(); });
  char arg0[] = "orvel";
  char* argv[] = {arg0};
  ::testing::internal::CaptureStdout();
  const int result = SDL_main(1, argv);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("SDL3Application quit\n"), std::string::npos) << out;
  EXPECT_EQ(g_seen.close_requests_sent, 1);
  EXPECT_EQ(g_seen.quit_requests, 1);
  EXPECT_GE(g_seen.frames, kCloseAtFrame);
  EXPECT_LT(g_seen.frames, kGiveUpAtFrame) << "the close request never ended the loop";
  const double seconds = std::chrono::duration<double>(g_seen.last - g_seen.first).count();
  ASSERT_GT(seconds, 0.0);
  const int loop_intervals = g_seen.frames - 2;
  EXPECT_LE(loop_intervals / seconds, 121.0) << loop_intervals << " intervals in " << seconds << " s";
  EXPECT_EQ(g_seen.duplicate_result, 0);
  EXPECT_EQ(g_seen.duplicate_stderr, "Ignoring duplicate SDL_main invocation.\n");
  EXPECT_TRUE(g_seen.cursor_cached);
  EXPECT_TRUE(g_seen.x11_handles);
  EXPECT_EQ(g_seen.frames_presented, kReadPixelsAtFrame - 1);
  ASSERT_TRUE(g_seen.pixels_read);
  EXPECT_EQ(g_seen.shape_pixel, 0xFF0000ul) << std::hex << g_seen.shape_pixel;
  EXPECT_EQ(g_seen.background_pixel, 0x0000FFul) << std::hex << g_seen.background_pixel;
}

// How the program is started and what it did.
struct Launch {
  // Descriptors closed in the child before the program starts (its output goes to the other).
  bool close_stdout = false;
  bool close_stderr = false;
  std::string webgpu_library;  // ORVEL_WEBGPU_LIBRARY when not empty
  bool close_window = true;
  bool destroy_window = false;  // destroy the window from another client instead
  // A stand-in window manager answers the window's first map so; after an unmap the window is
  // closed as above.
  std::optional<testing::AtFirstMap> at_first_map;
  std::string close_after;      // output that must appear before the window is closed
  std::function<void()> while_open;  // runs once close_after appeared, before the close
  bool terminate = false;       // end it with SIGTERM instead of closing the window
  // The program's HOME; empty: a fresh folder of its own, so that no test touches the
  // user's data folder.
  std::string home;
};
struct Ran {
  bool window_closed = false;  // a close request reached the window
  bool ended = false;
  int status = 0;
  std::string out;  // standard output and error, as far as they were open
};

// Bounds for a slow machine (a sanitizer build on two cores): the checks wait on the
// program's own signals and fail only when these pass without them.
constexpr auto kWindowBound = std::chrono::seconds(90);
constexpr auto kExitBound = std::chrono::seconds(90);

// Reads what is there within `wait` into `out`; false at end of file.
bool read_some(int fd, std::string& out, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string fresh_home() {
  char home[] = "/tmp/orvel-home-XXXXXX";
  return mkdtemp(home) ? std::string(home) : std::string("/nonexistent");
}

Ran run_program(const Launch& launch) {
  Ran ran;
  const std::string home = launch.home.empty() ? fresh_home() : launch.home;
  // Before the program connects, so that its first map request comes to it.
  std::optional<testing::StandInWindowManager> manager;
  if (launch.at_first_map) {
    manager.emplace();
    if (!manager->start()) return ran;
  }
  bool map_answered = false;
  int output[2];
  if (pipe(output) != 0) return ran;
  const pid_t child = fork();
  if (child < 0) return ran;
  if (child == 0) {
    if (!launch.close_stdout) dup2(output[1], 1);
    if (!launch.close_stderr) dup2(output[1], 2);
    close(output[0]);
    close(output[1]);
    if (launch.close_stdout) close(1);
    if (launch.close_stderr) {
      close(2);
      // A checked build's reports would go to the closed descriptor: into files the test reads.
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* given = getenv(name);
        const std::string options = std::string(given ? given : "") + ":log_path=" + home + "/sanitizer";
        setenv(name, options.c_str(), 1);
      }
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    // No desktop session: nobody could answer an error box.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
      unsetenv(name);
    }
    if (!launch.webgpu_library.empty()) {
      setenv("ORVEL_WEBGPU_LIBRARY", launch.webgpu_library.c_str(), 1);
    }
    execl(ORVEL_BINARY, ORVEL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);

  const auto exited = [&] {
    if (!ran.ended) ran.ended = waitpid(child, &ran.status, WNOHANG) == child;
    return ran.ended;
  };
  bool open = true;
  bool hook_ran = false;
  if (launch.close_window) {
    for (const auto until = Clock::now() + kWindowBound; !ran.window_closed && !exited() && Clock::now() < until;) {
      if (manager) {
        const bool answered = manager->serve("Orvel", *launch.at_first_map, std::chrono::milliseconds(20));
        if (open) open = read_some(output[0], ran.out, std::chrono::milliseconds(0));
        if (!answered) continue;
        if (!map_answered && *launch.at_first_map == testing::AtFirstMap::Destroy) ran.window_closed = true;
        map_answered = true;
        if (ran.window_closed) continue;
      }
      if (!launch.close_after.empty() && ran.out.find(launch.close_after) == std::string::npos) {
        if (open) open = read_some(output[0], ran.out, std::chrono::milliseconds(50));
        else usleep(50 * 1000);
        continue;
      }
      if (launch.while_open && !hook_ran) {
        hook_ran = true;
        // The pipe is drained meanwhile, so the program never blocks on its output.
        std::atomic<bool> done{false};
        std::thread drain([&] {
          while (open && !done.load() && !exited()) open = read_some(output[0], ran.out, std::chrono::milliseconds(50));
        });
        launch.while_open();
        done = true;
        drain.join();
      }
      if (launch.terminate) {
        ran.window_closed = kill(child, SIGTERM) == 0;
      } else {
        ran.window_closed = (launch.destroy_window ? testing::destroy_windows("Orvel")
                                                   : testing::send_close_request("Orvel")) == 1;
      }
      if (!ran.window_closed && open) open = read_some(output[0], ran.out, std::chrono::milliseconds(50));
      if (!open) usleep(50 * 1000);
    }
  }
  for (const auto until = Clock::now() + kExitBound; !exited() && Clock::now() < until;) {
    if (open) open = read_some(output[0], ran.out, std::chrono::milliseconds(50));
    else usleep(50 * 1000);
  }
  if (!ran.ended) {
    kill(child, SIGKILL);
    waitpid(child, &ran.status, 0);
  }
  // What is left in the pipe; a helper still holding it open does not hold the test.
  for (pollfd p{output[0], POLLIN, 0}; open && poll(&p, 1, 100) > 0;) {
    open = read_some(output[0], ran.out, std::chrono::milliseconds(0));
  }
  close(output[0]);
  std::error_code absent;
  for (const auto& entry : std::filesystem::directory_iterator(home, absent)) {
    if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
    std::ifstream report(entry.path());
    ran.out += "\n" + entry.path().filename().string() + ":\n";
    ran.out.append(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
  }
  if (launch.home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  return ran;
}

::testing::AssertionResult exited_with(const Ran& ran, int code) {
  if (ran.ended && WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == code) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (!ran.ended) return failure << "still running";
  if (WIFSIGNALED(ran.status)) return failure << "ended by signal " << WTERMSIG(ran.status);
  return failure << "exit status " << WEXITSTATUS(ran.status);
}

TEST(Window, TheProgramOpensItsWindowAndEndsWhenClosed) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  const Ran ran = run_program({});
  EXPECT_TRUE(ran.window_closed) << ran.out;
  ASSERT_TRUE(ran.ended) << "the program did not end after its window was closed:\n" << ran.out;
  EXPECT_TRUE(exited_with(ran, 0)) << ran.out;
  EXPECT_NE(ran.out.find("SDL3Application quit\n"), std::string::npos) << ran.out;
}

// Pixels of `area` (x, y, width, height) unlike the pixel at `background` (x, y).
std::size_t pixels_unlike(const testing::WindowImage& image, const std::array<int, 4>& area,
                          const std::array<int, 2>& background) {
  const std::uint8_t* reference = &image.rgba[(std::size_t(background[1]) * image.width + background[0]) * 4];
  std::size_t unlike = 0;
  for (int y = area[1]; y < area[1] + area[3]; ++y) {
    for (int x = area[0]; x < area[0] + area[2]; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      if (!std::equal(p, p + 3, reference)) ++unlike;
    }
  }
  return unlike;
}

// The middle of the viewport, where the demo mesh is, and a spot of its background.
constexpr std::array<int, 4> kViewportMiddle{960, 340, 400, 400};
constexpr std::array<int, 2> kViewportBackground{1800, 100};

// A first start fills the empty data folder, builds the demo document and shows it in the
// full-size main window; SIGTERM ends the program normally; the next start finds the assets
// in place.
TEST(Window, TheProgramStartsWithTheDemoAndASecondStartCopiesNothing) {
  testing::XvfbServer server(1920, 1080);
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  Launch launch;
  launch.home = fresh_home();
  launch.terminate = true;
  // The first frame comes before the environment's light is made: the settled window has it.
  launch.close_after = "[IBL] Processing complete.\n";
  testing::WindowImage shown;
  // A frame slower than the idle check's second (a loaded machine) can pass for rest: the window
  // is at rest once two idle captures in a row agree.
  launch.while_open = [&] {
    shown = testing::capture_when_idle("Orvel", std::chrono::seconds(60));
    for (int tries = 0; tries < 10; ++tries) {
      testing::WindowImage again = testing::capture_when_idle("Orvel", std::chrono::seconds(60));
      const bool same = again.width == shown.width && again.rgba == shown.rgba;
      shown = std::move(again);
      if (same) break;
    }
  };
  const Ran first = run_program(launch);
  ASSERT_EQ(shown.width, 1920) << "the window never came to rest:\n" << first.out;
  ASSERT_EQ(shown.height, 1080);
  const std::string frame_file = std::string(ORVEL_TEST_OUTPUT_DIR) + "/window_first_start.png";
  EXPECT_TRUE(testing::write_png(frame_file, shown)) << frame_file;
  EXPECT_TRUE(testing::matches_golden(shown, ORVEL_LAUNCHER_GOLDEN_DIR, "window_first_start", 12, 400));
  // The lit mesh: most of the viewport's middle is not its background.
  EXPECT_GT(pixels_unlike(shown, kViewportMiddle, kViewportBackground),
            std::size_t(kViewportMiddle[2]) * kViewportMiddle[3] / 4);
  EXPECT_TRUE(exited_with(first, 0)) << first.out;
  const std::string data = launch.home + "/.local/share/app.orvel.orvel";
  for (const std::string& line : std::vector<std::string>{
           "User data directory: " + data + "\n", "Copying 3 builtin assets from builtin/Alpha\n",
        "Copying 2 builtin assets from builtin/HDRI\n", "Settings file path: Some(\"" + data + "/settings.toml\")\n",
        "Adding notification: Surface renamed to 'Demo Ring'\n", "SDL3Application quit\n"}) {
    EXPECT_NE(first.out.find(line), std::string::npos) << line << first.out;
  }
  EXPECT_EQ(first.out.find("Failed"), std::string::npos) << first.out;

  const Ran second = run_program(launch);
  EXPECT_TRUE(exited_with(second, 0)) << second.out;
  EXPECT_EQ(second.out.find("Copying"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("SDL3Application quit\n"), std::string::npos) << second.out;
}

// Another program destroying the window is a close request, not an X error ending the
// program with status 1: also when it is destroyed the moment it is shown, while the
// program's own requests on it are under way, and when the error arrives while the display
// shuts down. A window unmapped the moment it is shown leaves the program running.
TEST(Window, AWindowDestroyedByAnotherProgramEndsTheProgramNormally) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  struct Case {
    const char* name;
    bool destroy_once_shown;
    std::optional<testing::AtFirstMap> at_first_map;
    const char* logged;
  };
  for (const Case& c : {Case{"destroyed once shown", true, std::nullopt, ": the window is gone\n"},
                        Case{"destroyed as it is shown", false, testing::AtFirstMap::Destroy, ": the window is gone\n"},
                        Case{"unmapped as it is shown, then closed", false, testing::AtFirstMap::Unmap,
                             "Ignored X error 8 of request 42 on window "}}) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.destroy_window = c.destroy_once_shown;
    launch.at_first_map = c.at_first_map;
    const Ran ran = run_program(launch);
    EXPECT_TRUE(ran.window_closed) << ran.out;
    ASSERT_TRUE(ran.ended) << "the program did not end:\n" << ran.out;
    EXPECT_TRUE(exited_with(ran, 0)) << ran.out;
    EXPECT_NE(ran.out.find("SDL3Application quit\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(c.logged), std::string::npos) << ran.out;
  }
}

// With a standard descriptor closed, the display connection would take its number and
// console lines would be written into the X protocol stream.
TEST(Window, TheProgramStartsAndQuitsWithAStandardDescriptorClosed) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  for (const bool stdout_closed : {false, true}) {
    SCOPED_TRACE(stdout_closed ? "standard output closed" : "standard error closed");
    Launch launch;
    launch.close_stdout = stdout_closed;
    launch.close_stderr = !stdout_closed;
    const Ran ran = run_program(launch);
    EXPECT_TRUE(ran.window_closed) << ran.out;
    EXPECT_TRUE(exited_with(ran, 0)) << ran.out;
    if (!stdout_closed) {
      EXPECT_NE(ran.out.find("SDL3Application quit\n"), std::string::npos) << ran.out;
    }
  }
}

// A failed start under a display nobody watches says why on standard error and ends,
// instead of waiting on an error box.
TEST(Window, WithoutTheWebGpuLibraryTheProgramFailsPromptlyWithTheError) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  Launch launch;
  launch.webgpu_library = "/nonexistent/libwebgpu_wrapper.so";
  launch.close_window = false;
  const Ran ran = run_program(launch);
  ASSERT_TRUE(ran.ended) << "the program hung after its start failed:\n" << ran.out;
  EXPECT_TRUE(exited_with(ran, 1)) << ran.out;
  EXPECT_NE(ran.out.find("Failed to initialize SDL3 platform: "), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("Failed to load the WebGPU library /nonexistent/libwebgpu_wrapper.so"),
            std::string::npos)
      << ran.out;
}

// The start-up guard, then a save: with standard output closed the document would take
// descriptor 1 and a console line would be written into it.
TEST(StandardDescriptors, AClosedStandardOutputCannotReceiveADocument) {
  char dir_template[] = "/tmp/orvel-fd-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string document = std::string(dir_template) + "/scene.orv";
  const std::string bytes = "document bytes\n";

  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(closed);
      ensure_standard_descriptors();
      const int fd = open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(2);
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(3);
      print_line("Saved in {} ms", 12);
      eprint_line("a warning");
      close(fd);
      _exit(fd <= 2 ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string read_back;
    if (FILE* f = fopen(document.c_str(), "rb")) {
      char buffer[256];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) read_back.append(buffer, n);
      fclose(f);
    }
    EXPECT_EQ(read_back, bytes);
  }
  unlink(document.c_str());
  rmdir(dir_template);
}

}  // namespace
}  // namespace orvel
