#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "launcher/launcher.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/sdl3_platform.h"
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

TEST(Window, TheProgramOpensItsWindowAndEndsWhenClosed) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed; the window test needs it";
  ASSERT_TRUE(server.start()) << server.error();

  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(output[0]);
    close(output[1]);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    execl(ORVEL_BINARY, ORVEL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);

  int sent = 0;
  for (int i = 0; i < 200 && sent == 0; ++i) {
    sent = testing::send_close_request("Orvel");
    if (sent == 0) usleep(50 * 1000);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(50 * 1000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(output[0]);

  EXPECT_EQ(sent, 1);
  ASSERT_TRUE(ended) << "the program did not end after its window was closed:\n" << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("SDL3Application quit\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace orvel
