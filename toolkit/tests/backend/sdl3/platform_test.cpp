/*
 * Runs a real SDL3Application with a recording driver and headless GPU hooks, and checks what the
 * platform passes on to both. A test calls create(), drives the platform through handle_event()
 * and iterate(), then reads the recorded calls, sizes and counters. Display bounds, scale, theme
 * and pixel size come from SDL overrides, which have to be set before the step that reads them and
 * are cleared in TearDown. Two plain tests cover the text wrapping and the text area conversion,
 * which need no platform.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "recording_app.h"
#include "sdl3/sdl3.h"
#include "sdl3/testing.h"
#include "headless_gpu.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {
namespace {

class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    sdl3::testing::SuppressMessageBoxes(true);
    // A display larger than the window's first size; the offscreen driver's own is 1024 x 768.
    sdl3::testing::OverrideDisplayUsableBounds(sdl3::Rect{0, 0, 2560, 1440});
  }
  void TearDown() override {
    // The context has to leave its slot before reset() destroys the platform, or it would go down
    // with it and the next creation could not reuse it.
    if (platform) testing::recycle_gpu(*platform);
    platform.reset();
    sdl3::testing::ClearOverrides();
  }

  // Replaces the platform by a new one and returns the result of its creation. It may be called
  // repeatedly in one test: the older platform gives up its context first and is destroyed by the
  // assignment, before the new one's create() runs.
  Result<void, std::string> create(std::string title = "Orvel",
                                   std::optional<GpuContextHooks> hooks = std::nullopt) {
    auto recording = std::make_unique<testing::RecordingApp>();
    // Taken before ownership moves to the platform, so app must not be used once that platform is
    // replaced or reset.
    app = recording.get();
    if (platform) testing::recycle_gpu(*platform);
    platform = std::make_unique<SDL3Application>(
        std::move(title), std::move(recording),
        hooks ? std::move(*hooks) : testing::headless_gpu_hooks(&viewport_updates));
    return platform->create();
  }

  // Null when the slot is busy or empty. The guard is released on return, so the pointer is good
  // only until something clears or refills the slot.
  GpuResources* gpu() {
    auto guard = platform->window->gpu->try_write();
    if (!guard || !(*guard)->has_value()) return nullptr;
    return &***guard;
  }

  // Counted by the default hooks, which keep its address: it must outlive platform. A successful
  // creation already adds one.
  int viewport_updates = 0;
  testing::RecordingApp* app = nullptr;
  std::unique_ptr<SDL3Application> platform;
};

TEST_F(Platform, CreationReportsTheSizeOpensThePendingFileAndRunsTheFirstFrame) {
  sdl3::testing::OverrideDisplayScale(2.0f);
  // Built by hand instead of through create(), because pending_file has to be set between
  // construction and creation.
  auto recording = std::make_unique<testing::RecordingApp>();
  app = recording.get();
  platform = std::make_unique<SDL3Application>("Orvel", std::move(recording),
                                               testing::headless_gpu_hooks());
  platform->pending_file = PersistentFile::file_system("/tmp/doc.orv");
  auto created = platform->create();
  ASSERT_TRUE(created.ok()) << created.error();

  ASSERT_EQ(app->scales.size(), 1u);
  // The driver gets sizes in 1/256 pixel: 1920 pixels arrive as 1920 * 256 = 491520. The input
  // state below keeps plain pixels.
  EXPECT_EQ(app->scales[0].width, 1920u * 256);
  EXPECT_EQ(app->scales[0].height, 1080u * 256);
  EXPECT_EQ(app->scales[0].scale, 2.0f);
  EXPECT_EQ(platform->input.window_width, 1920.0f);
  EXPECT_EQ(app->opened, std::vector<std::string>{"/tmp/doc.orv"});
  EXPECT_FALSE(platform->pending_file.has_value());
  // The device is announced before the first frame, and it is the one the frames draw on.
  EXPECT_EQ(app->calls, (std::vector<std::string>{"device", "update", "render"}));
  // The recording app asks for a redraw in its update, and the frame drawn inside create() has
  // already used that request up.
  EXPECT_FALSE(platform->window->redraw_requested);
  ASSERT_NE(gpu(), nullptr);
  EXPECT_EQ(app->announced_device, gpu()->device().get());
  EXPECT_EQ(gpu()->surface_config().width, 1920u);
  EXPECT_EQ(gpu()->surface_config().height, 1080u);
  // 1 is dark, which the recording app reports by default; 0 is light, and 2 is the state after a
  // theme event, until the appearance is applied again.
  EXPECT_EQ(platform->window->applied_appearance, 1);
  EXPECT_EQ(sdl3::GetHint(sdl3::HINT_MAIN_CALLBACK_RATE).value_or(""), "120");
  EXPECT_EQ(sdl3::GetHint(sdl3::HINT_TOUCH_MOUSE_EVENTS).value_or(""), "0");
}

TEST_F(Platform, TheFirstWindowFitsTheDisplaysUsableArea) {
  struct Case {
    sdl3::Rect usable;
    unsigned width, height;
    int x, y;  // where the window's corner lands; a usable area's own corner counts
  };
  // The wanted size of 1920 x 1080 is cut to the usable area, raised to 300 x 200 in the smallest
  // case, and centred. For 1920 x 1200 the height stays 1080 and y is (1200 - 1080) / 2 = 60. For
  // 200 x 100 the corner is (200 - 300) / 2 = -50 and (100 - 200) / 2 = -50. With no usable area x
  // is (1024 - 1920) / 2 = -448.
  for (const Case& c : {Case{{0, 0, 1366, 728}, 1366, 728, 0, 0}, Case{{0, 0, 1920, 1200}, 1920, 1080, 0, 60},
                        Case{{100, 30, 1600, 1000}, 1600, 1000, 100, 30}, Case{{0, 0, 200, 100}, 300, 200, -50, -50},
                        // No usable area: centred on the offscreen driver's 1024 x 768 display.
                        Case{{0, 0, 0, 0}, 1920, 1080, -448, -156}}) {
    SCOPED_TRACE(::testing::Message() << c.usable.w << " x " << c.usable.h);
    // Replaces the bounds from SetUp and must come before create(), which picks the size and
    // position.
    sdl3::testing::OverrideDisplayUsableBounds(c.usable);
    ASSERT_TRUE(create().ok());
    EXPECT_EQ(platform->input.window_width, float(c.width));
    int x = 0, y = 0;
    ASSERT_TRUE(sdl3::GetWindowPosition(platform->window->window(), &x, &y));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    ASSERT_NE(gpu(), nullptr);
    EXPECT_EQ(gpu()->surface_config().width, c.width);
    EXPECT_EQ(gpu()->surface_config().height, c.height);
  }
}

TEST_F(Platform, CreationFailuresReturnTheirTextsAndShowTheErrorBox) {
  struct Case {
    const char* name;
    std::string title;
    bool gpu_fails;
    std::string expected;
  };
  // The explicit length 6 keeps the NUL inside the title, where a C string would end at it.
  // Positions count from zero, so the two letters before it put it at 2.
  const Case cases[] = {
      {"nul in the title", std::string("Or\0vel", 6), false,
       "Invalid window title: nul byte found in provided data at position: 2"},
      {"gpu context", "Orvel", true, "Failed to find an appropriate adapter: none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the box of the previous row could satisfy the checks of this one.
    sdl3::testing::ClearLastMessageBox();
    GpuContextHooks hooks = testing::headless_gpu_hooks(&viewport_updates);
    if (c.gpu_fails) {
      // This hook never looks at the spare context, so the creation fails even when an earlier
      // test has left one.
      hooks.create = [](sdl3::Window*) -> Result<GpuResources, std::string> {
        return Err(std::string("Failed to find an appropriate adapter: none"));
      };
    }
    ::testing::internal::CaptureStderr();
    auto created = create(c.title, hooks);
    // The capture ends before the first ASSERT, since a failing one returns at once and would
    // leave stderr captured.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), c.expected);
    EXPECT_NE(printed.find("Failed to initialize SDL3 platform: " + c.expected + "\n"), std::string::npos)
        << printed;
    EXPECT_EQ(platform->window, nullptr);
    auto box = sdl3::testing::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, "Initialization Error");
    EXPECT_EQ(box->message, c.expected);
    EXPECT_EQ(box->flags, sdl3::MESSAGEBOX_ERROR);
    EXPECT_EQ(sdl3::WasInit(sdl3::INIT_VIDEO), 0u) << "what was created is released";
  }
}

TEST(ErrorBoxText, LongLinesBreakAtSpacesAndOverlongWordsAreCut) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string wrapped;
  };
  // With width 9, "one two three" is too long and breaks after "two", and "three four" is 10
  // characters, one too many. With width 8 the path is cut into pieces of 8, and its last letter
  // shares a line with the next word.
  const Case cases[] = {
      {"short stays", 72, "short stays"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"kept\nbreaks stay", 40, "kept\nbreaks stay"},
      {"cut /a/very/long/path here", 8, "cut\n/a/very/\nlong/pat\nh here"},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_error_box_text(c.text, c.width), c.wrapped);
  }
}

TEST_F(Platform, WithoutADisplayCreationFailsWithSdlsTextAndNoBox) {
  sdl3::testing::SuppressMessageBoxes(false);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Named or not, no driver may open an unseen window in place of the missing display.
  for (const char* driver : {"x11", ""}) {
    SCOPED_TRACE(driver);
    // The last argument makes setenv replace a driver that the environment already names.
    setenv("SDL_VIDEODRIVER", driver, 1);
    auto created = create();
    ASSERT_FALSE(created.ok());
    EXPECT_FALSE(created.error().empty());
    EXPECT_EQ(platform->window, nullptr);
    EXPECT_EQ(sdl3::WasInit(sdl3::INIT_VIDEO), 0u);
  }
  setenv("SDL_VIDEODRIVER", "", 1);
  // Only the case without a named driver is held to an exact text; the loop accepts any error that
  // is not empty.
  EXPECT_EQ(create().error(), "No available video device");
}

TEST_F(Platform, ServicesFollowTheirContracts) {
  ASSERT_TRUE(create().ok());
  WindowContext& services = *platform->window;

  // Text input area: zero width becomes 1.
  services.start_text_input(TextInputRect{256, 512, 256, 2048});
  EXPECT_TRUE(services.is_text_input_active());
  sdl3::Rect area;
  int cursor = 0;
  sdl3::GetTextInputArea(services.window(), &area, &cursor);
  // The rectangle is given by its corners in 1/256 pixel: x is 256 / 256 = 1, y is 512 / 256 = 2
  // and the height is (2048 - 512) / 256 = 6.
  EXPECT_EQ(area.x, 1);
  EXPECT_EQ(area.y, 2);
  EXPECT_EQ(area.w, 1);
  EXPECT_EQ(area.h, 6);
  EXPECT_EQ(cursor, 2);
  services.stop_text_input();
  EXPECT_FALSE(services.is_text_input_active());

  // Clipboard: empty gives none; NUL is refused; invalid UTF-8 is replaced.
  ASSERT_TRUE(services.set_clipboard_text(""));
  EXPECT_EQ(services.clipboard_text(), std::nullopt);
  EXPECT_FALSE(services.set_clipboard_text(std::string("a\0b", 3)));
  ASSERT_TRUE(services.set_clipboard_text("ok\xFF"));
  EXPECT_TRUE(services.has_clipboard_text());
  // The byte FF cannot occur in UTF-8, so it comes back as U+FFFD, which is encoded as EF BF BD.
  EXPECT_EQ(services.clipboard_text(), std::optional<std::string>("ok\xEF\xBF\xBD"));

  // Out-of-range and current cursors do nothing.
  services.set_cursor(0);
  services.set_cursor(7);
  EXPECT_EQ(services.current_cursor, 0);
  // Null entries show that neither call created a cursor.
  for (const auto& entry : services.cursors) EXPECT_EQ(entry.cursor, nullptr);

  // A title with NUL is refused; an unchanged title is not set again.
  services.set_window_title(std::string("a\0b", 3));
  // Zero also shows that the title given at creation is not counted.
  EXPECT_EQ(services.title_changes, 0u);
  services.set_window_title("Orvel — doc.orv");
  services.set_window_title("Orvel — doc.orv");
  EXPECT_EQ(services.title_changes, 1u);
  services.set_window_title("Orvel — doc.orv*");
  EXPECT_EQ(services.title_changes, 2u);
  EXPECT_EQ(services.shown_title, std::optional<std::string>("Orvel — doc.orv*"));

  services.request_exit();
  // The exit request is only noted by the service; the next iterate() answers it with the value
  // that ends SDL's main loop.
  EXPECT_EQ(platform->iterate(), sdl3::APP_SUCCESS);
}

TEST(TextInputArea, ExtentsAreAtLeastOneAndCapped) {
  struct Case {
    TextInputRect rect;
    TextInputArea expected;
  };
  // The corner is shifted right by 8, which rounds down: -300 becomes -2, not -1. In the last row
  // 2147483647 / 256 gives 8388607, which stays below the cap of 1073741823.
  const Case cases[] = {
      {{256, 512, 256, 2048}, {1, 2, 1, 6}},
      {{-300, -1, 0, 0}, {-2, -1, 1, 1}},  // arithmetic shift; (0 + 1) / 256 = 0 becomes 1
      {{512, 512, 0, 0}, {2, 2, 1073741823, 1073741823}},  // negative extents are capped
      {{0, 0, 2147483647, 2147483647}, {0, 0, 8388607, 8388607}},
  };
  for (const Case& c : cases) {
    const TextInputArea a = text_input_area(c.rect);
    SCOPED_TRACE(c.rect.min_x);
    EXPECT_EQ(a.x, c.expected.x);
    EXPECT_EQ(a.y, c.expected.y);
    EXPECT_EQ(a.w, c.expected.w);
    EXPECT_EQ(a.h, c.expected.h);
  }
}

TEST_F(Platform, AppearanceIsAppliedOncePerChangeAndAgainAfterAThemeChange) {
  sdl3::testing::OverrideSystemTheme(sdl3::SYSTEM_THEME_DARK);
  ASSERT_TRUE(create().ok());
  WindowContext& w = *platform->window;
  // Creation applies an appearance itself, so the later counts are taken relative to this one.
  const std::uint32_t after_create = w.appearance_changes;
  EXPECT_EQ(system_dark(), 1);
  apply_window_appearance(w, true);
  EXPECT_EQ(w.appearance_changes, after_create);
  apply_window_appearance(w, false);
  apply_window_appearance(w, false);
  // Two calls for light count as one change; the earlier call for dark counted as none, as the
  // window was dark already.
  EXPECT_EQ(w.appearance_changes, after_create + 1);

  sdl3::testing::OverrideSystemTheme(sdl3::SYSTEM_THEME_LIGHT);
  sdl3::Event theme;
  theme.type = sdl3::EVENT_SYSTEM_THEME_CHANGED;
  platform->handle_event(theme);
  EXPECT_EQ(system_dark(), 0);
  // Light was in effect before the event. The value 2 matches neither choice, so the next frame
  // applies light again and the count goes from one to two above the start.
  EXPECT_EQ(w.applied_appearance, 2);
  app->dark = false;
  platform->iterate();
  EXPECT_EQ(w.applied_appearance, 0);
  EXPECT_EQ(w.appearance_changes, after_create + 2);

  sdl3::testing::OverrideSystemTheme(sdl3::SYSTEM_THEME_UNKNOWN);
  platform->handle_event(theme);
  EXPECT_EQ(system_dark(), 0) << "an unknown theme leaves the flag";
}

TEST_F(Platform, AnEmptyGpuSlotIsRefilledSilentlyAndBlocksRenderingMeanwhile) {
  int attempts = 0;
  bool succeed = false;
  GpuContextHooks hooks = testing::headless_gpu_hooks(&viewport_updates);
  // Saved before hooks.create is replaced, because the new hook calls it for the attempts that
  // succeed.
  auto headless = hooks.create;
  hooks.create = [&](sdl3::Window* w) -> Result<GpuResources, std::string> {
    ++attempts;
    // Attempt 1 is the one made by create(), 2 returns an error, 3 throws, and 4 succeeds once the
    // flag is set.
    if (attempts == 1 || succeed) return headless(w);
    if (attempts == 3) throw std::runtime_error("device lost during creation");
    return Err(std::string("Failed to create device: busy"));
  };
  ASSERT_TRUE(create("Orvel", hooks).ok());
  {
    // The guard must be gone before iterate() runs, or the slot would count as busy instead of
    // empty.
    auto guard = platform->window->gpu->write();
    ASSERT_TRUE(guard.ok());
    (*guard)->reset();
  }
  // The creation has already counted an update and recorded calls and a size, so all three start
  // afresh here.
  viewport_updates = 0;
  app->calls.clear();
  app->scales.clear();

  // Failing (and throwing) attempts: the UI updates, nothing renders, the redraw waits.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(platform->iterate(), sdl3::APP_CONTINUE);
  EXPECT_EQ(app->calls, (std::vector<std::string>{"update", "update"}));
  EXPECT_TRUE(platform->window->redraw_requested);
  EXPECT_TRUE(app->scales.empty());

  // A size event while the slot is empty is left to the creation.
  sdl3::Event resized;
  resized.type = sdl3::EVENT_WINDOW_RESIZED;
  EXPECT_EQ(platform->handle_event(resized), sdl3::APP_CONTINUE);
  EXPECT_TRUE(app->scales.empty());

  succeed = true;
  app->calls.clear();
  platform->iterate();
  EXPECT_EQ(app->calls, (std::vector<std::string>{"device", "update", "render"}));
  EXPECT_EQ(app->scales.size(), 1u) << "a new context reports the size";
  ASSERT_NE(gpu(), nullptr);
  EXPECT_EQ(app->announced_device, gpu()->device().get()) << "the new device is announced";
  EXPECT_EQ(viewport_updates, 1);
  // One at creation, two failures and this success: the size event in between made no attempt.
  EXPECT_EQ(attempts, 4);
  platform->iterate();
  EXPECT_EQ(attempts, 4) << "a filled slot is left alone";

  // With the slot filled a size event reaches the driver and the GPU.
  platform->handle_event(resized);
  EXPECT_EQ(app->scales.size(), 2u);
  EXPECT_EQ(viewport_updates, 2);
}

TEST_F(Platform, AZeroPixelSizeReachesTheDriverButNotTheGpu) {
  ASSERT_TRUE(create().ok());
  app->scales.clear();
  sdl3::testing::OverrideWindowPixelSize(std::pair<int, int>{0, 0});
  sdl3::testing::OverrideDisplayScale(1.5f);
  sdl3::Event scale_changed;
  scale_changed.type = sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED;
  platform->handle_event(scale_changed);
  // The driver still needs the new scale while the window has no pixels, so the report is not
  // dropped along with the GPU update.
  ASSERT_EQ(app->scales.size(), 1u);
  EXPECT_EQ(app->scales[0].scale, 1.5f);
  ASSERT_NE(gpu(), nullptr);
  EXPECT_EQ(viewport_updates, 1) << "only the creation's update";
  EXPECT_EQ(gpu()->surface_config().width, 1920u);

  // The first size at the new scale: 1920 * 1.5 = 2880 and 1080 * 1.5 = 1620.
  sdl3::testing::OverrideWindowPixelSize(std::pair<int, int>{2880, 1620});
  platform->handle_event(scale_changed);
  EXPECT_EQ(viewport_updates, 2);
  EXPECT_EQ(gpu()->surface_config().width, 2880u);
  EXPECT_EQ(gpu()->surface_config().height, 1620u);
}

TEST_F(Platform, AnExposedWindowIsDrawnAgainWhileIdle) {
  ASSERT_TRUE(create().ok());
  app->request_redraw_each_frame = false;
  // Uses up any request left from the creation, so that the next iterate() is an idle one.
  platform->iterate();
  app->calls.clear();
  platform->iterate();
  EXPECT_EQ(app->calls, std::vector<std::string>{"update"}) << "nothing changed: nothing drawn";

  sdl3::Event exposed;
  exposed.type = sdl3::EVENT_WINDOW_EXPOSED;
  platform->handle_event(exposed);
  // Cleared after the event, so that the list holds only what iterate() does.
  app->calls.clear();
  platform->iterate();
  EXPECT_EQ(app->calls, (std::vector<std::string>{"update", "render"}));
}

TEST_F(Platform, QuitIsAnsweredBeforeRendering) {
  ASSERT_TRUE(create().ok());
  app->calls.clear();
  app->quit = true;
  EXPECT_EQ(platform->iterate(), sdl3::APP_SUCCESS);
  // The update asked for a redraw, so a frame was due; the quit answer comes after the update and
  // keeps it from being drawn.
  EXPECT_EQ(app->calls, std::vector<std::string>{"update"});
}

TEST_F(Platform, ABusyGpuSlotSkipsRenderingAndKeepsTheRequest) {
  ASSERT_TRUE(create().ok());
  app->calls.clear();
  // Must stay alive across iterate(), which skips the busy slot instead of waiting; waiting would
  // hang here, as the same thread holds the guard. It is released when the body ends, before
  // TearDown asks for a write guard.
  auto held = platform->window->gpu->read();
  ASSERT_TRUE(held.ok());
  platform->iterate();
  EXPECT_EQ(app->calls, std::vector<std::string>{"update"});
  EXPECT_TRUE(platform->window->redraw_requested);
}

}  // namespace
}  // namespace orvel
