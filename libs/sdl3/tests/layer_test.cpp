/*
 * Exercises the orvel::sdl3 layer through its public calls, from property sets and windows to
 * hints, locales and URL opening. The window, text, clipboard, cursor and message box cases share
 * a fixture that starts the library, adds video and quits after each case. Display scale and theme
 * are forced through the testing overrides, which have to be cleared again so that they don't
 * reach later cases. The locale and URL cases steer the layer through environment variables
 * instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdl3/sdl3.h"
#include "sdl3/testing.h"

namespace orvel::sdl3 {
namespace {

TEST(Properties, HoldTypedValuesAndAnswerDefaultsOtherwise) {
  const PropertiesID props = CreateProperties();
  ASSERT_NE(props, 0u);
  int target = 0;
  EXPECT_TRUE(SetStringProperty(props, "title", "Orvel"));
  EXPECT_TRUE(SetNumberProperty(props, "width", 1920));
  EXPECT_TRUE(SetPointerProperty(props, "ptr", &target));
  EXPECT_EQ(GetStringProperty(props, "title", "x"), "Orvel");
  EXPECT_EQ(GetNumberProperty(props, "width", -1), 1920);
  EXPECT_EQ(GetPointerProperty(props, "ptr", nullptr), &target);
  // Missing names and values of another type give the default.
  EXPECT_EQ(GetNumberProperty(props, "title", -1), -1);
  EXPECT_EQ(GetPointerProperty(props, "missing", nullptr), nullptr);
  // The id is dead from here on: setting reports false, and reading width gives the default -1
  // although it held 1920.
  DestroyProperties(props);
  EXPECT_FALSE(SetNumberProperty(props, "width", 1));
  EXPECT_EQ(GetNumberProperty(props, "width", -1), -1);
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Init(0) names no subsystem, so video is started by a call of its own. A failed ASSERT here
    // makes GoogleTest skip the test body.
    ASSERT_TRUE(Init(0)) << GetError();
    ASSERT_TRUE(InitSubSystem(INIT_VIDEO)) << GetError();
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT ends a test early, so a forced display scale is dropped in
    // that case too.
    testing::ClearOverrides();
    Quit();
  }
  // Describes the window in a temporary property set that is destroyed once the window has been
  // created. The result can be null, so callers check it, and they destroy the window themselves.
  Window* make_window() {
    const PropertiesID props = CreateProperties();
    SetStringProperty(props, PROP_WINDOW_CREATE_TITLE_STRING, "Orvel");
    SetNumberProperty(props, PROP_WINDOW_CREATE_X_NUMBER, WINDOWPOS_CENTERED);
    SetNumberProperty(props, PROP_WINDOW_CREATE_Y_NUMBER, WINDOWPOS_CENTERED);
    SetNumberProperty(props, PROP_WINDOW_CREATE_WIDTH_NUMBER, 640);
    SetNumberProperty(props, PROP_WINDOW_CREATE_HEIGHT_NUMBER, 480);
    SetNumberProperty(props, PROP_WINDOW_CREATE_FLAGS_NUMBER,
                      WINDOW_HIDDEN | WINDOW_RESIZABLE | WINDOW_HIGH_PIXEL_DENSITY);
    Window* w = CreateWindowWithProperties(props);
    DestroyProperties(props);
    return w;
  }
};

TEST_F(VideoTest, WindowIsCreatedFromItsPropertiesAndReportsSizes) {
  Window* w = make_window();
  ASSERT_NE(w, nullptr) << GetError();
  int pw = 0, ph = 0, xw = 0, xh = 0;
  EXPECT_TRUE(GetWindowSize(w, &pw, &ph));
  EXPECT_TRUE(GetWindowSizeInPixels(w, &xw, &xh));
  EXPECT_EQ(pw, 640);
  EXPECT_EQ(ph, 480);
  // At a display scale of 1.0 the pixel width equals the window width, even though the window asks
  // for high pixel density.
  EXPECT_EQ(xw, 640);
  EXPECT_EQ(GetWindowDisplayScale(w), 1.0f);
  testing::OverrideDisplayScale(2.0f);
  EXPECT_EQ(GetWindowDisplayScale(w), 2.0f);
  EXPECT_TRUE(SetWindowSize(w, 800, 600));
  GetWindowSize(w, &pw, &ph);
  EXPECT_EQ(pw, 800);
  // No native window on this platform's Cocoa property.
  EXPECT_EQ(GetPointerProperty(GetWindowProperties(w), PROP_WINDOW_COCOA_WINDOW_POINTER, nullptr),
            nullptr);
  DestroyWindow(w);
}

TEST_F(VideoTest, TextInputStartsInactiveAndKeepsItsArea) {
  Window* w = make_window();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(TextInputActive(w));
  EXPECT_TRUE(StartTextInput(w));
  EXPECT_TRUE(TextInputActive(w));
  const Rect area{1, 2, 1, 6};
  EXPECT_TRUE(SetTextInputArea(w, &area, 2));
  Rect got;
  // Starts at a value the area never holds, so that the 2 checked below must have been written by
  // the call.
  int cursor = -1;
  EXPECT_TRUE(GetTextInputArea(w, &got, &cursor));
  EXPECT_EQ(got.x, 1);
  EXPECT_EQ(got.h, 6);
  EXPECT_EQ(cursor, 2);
  EXPECT_TRUE(StopTextInput(w));
  EXPECT_FALSE(TextInputActive(w));
  DestroyWindow(w);
}

TEST_F(VideoTest, ClipboardRoundTripsText) {
  // The é lies outside ASCII, so the comparison also shows that multi-byte text survives the trip.
  EXPECT_TRUE(SetClipboardText("héllo"));
  EXPECT_TRUE(HasClipboardText());
  char* text = GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "héllo");
  // The returned text belongs to the caller and is released with the layer's own Free.
  Free(text);
}

TEST_F(VideoTest, CursorsOutlivingTheVideoSessionAreReleasedSafely) {
  Cursor* c = CreateSystemCursor(SYSTEM_CURSOR_CROSSHAIR);
  Window* w = make_window();
  ASSERT_NE(w, nullptr);
  // The dummy driver has no system cursors; on a desktop driver it has.
  if (c) {
    EXPECT_TRUE(SetCursor(c));
  }
  // Ends the session while the cursor and window pointers are still held. After that, setting the
  // title must report false and both destroy calls must return normally; where no cursor was
  // created, DestroyCursor gets null.
  Quit();
  EXPECT_FALSE(SetWindowTitle(w, "stale"));
  DestroyCursor(c);
  DestroyWindow(w);
  // Video must be able to start again after the stale handles were destroyed; TearDown then ends
  // this second session.
  ASSERT_TRUE(Init(INIT_VIDEO)) << GetError();
}

TEST_F(VideoTest, MessageBoxNeverBlocksWithoutADesktopDriver) {
  // Emptied first, so that the record read below can only come from this test's call.
  testing::ClearLastMessageBox();
  EXPECT_FALSE(ShowSimpleMessageBox(MESSAGEBOX_ERROR, "Initialization Error", "boom", nullptr));
  auto record = testing::LastMessageBox();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->title, "Initialization Error");
  EXPECT_EQ(record->message, "boom");
  EXPECT_EQ(record->flags, MESSAGEBOX_ERROR);
}

TEST(Init, FailsOnAThreadOtherThanTheFirst) {
  ASSERT_TRUE(Init(0)) << GetError();
  bool ok = true;
  std::string error;
  // The error text is fetched inside the thread because SDL keeps it per thread. Joining at once
  // keeps the captured references valid and makes both results readable afterwards; ok starts as
  // true, so only the call can turn it false.
  std::thread([&] {
    ok = InitSubSystem(INIT_VIDEO);
    error = GetError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("thread"), std::string::npos) << error;
  Quit();
}

TEST(Hints, AreStoredAndReadBack) {
  EXPECT_TRUE(SetHintWithPriority(HINT_MAIN_CALLBACK_RATE, "120", HINT_OVERRIDE));
  // A missing hint becomes an empty string here and fails the comparison, instead of an empty
  // optional being read.
  EXPECT_EQ(GetHint(HINT_MAIN_CALLBACK_RATE).value_or(""), "120");
  EXPECT_TRUE(SetHintWithPriority(HINT_PEN_TOUCH_EVENTS, "0", HINT_OVERRIDE));
  EXPECT_FALSE(GetHint("ORVEL_NO_SUCH_HINT").has_value());
}

TEST(System, ThemeIsUnknownUnlessOverridden) {
  EXPECT_EQ(GetSystemTheme(), SYSTEM_THEME_UNKNOWN);
  testing::OverrideSystemTheme(SYSTEM_THEME_LIGHT);
  EXPECT_EQ(GetSystemTheme(), SYSTEM_THEME_LIGHT);
  testing::ClearOverrides();
}

TEST(System, PreferredLocalesComeFromTheEnvironment) {
  // These variables take precedence over LANG in the usual locale lookup, so a value inherited
  // from the machine could hide the one set here.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
  setenv("LANG", "ja_JP.UTF-8", 1);
  const std::vector<Locale> locales = GetPreferredLocales();
  ASSERT_FALSE(locales.empty());
  // The value ja_JP.UTF-8 is expected to split into language ja and country JP, without the
  // encoding.
  EXPECT_EQ(locales[0].language, "ja");
  EXPECT_EQ(locales[0].country, "JP");
}

TEST(System, OpenUrlPassesTheUrlAsOneArgumentWithoutAShell) {
  char dir_template[] = "/tmp/orvel-url-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string out = dir + "/args";
  {
    std::ofstream script(dir + "/xdg-open");
    // This fake xdg-open writes each argument on a line of its own, so a URL broken into several
    // arguments would show up as extra lines.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0700);
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The directory goes in front, so the fake is found before an installed xdg-open.
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);

  // A shell would act on the ampersand, the semicolon and the $(touch ...) part, and would create
  // the pwned file that is checked for below.
  const std::string url = "https://example.com/a?b=1&c=$(touch " + dir + "/pwned);d";
  EXPECT_TRUE(OpenURL(url.c_str())) << GetError();
  std::string got;
  // The script may write its output after OpenURL has returned, so the file is polled up to 200
  // times at 10 ms, about two seconds in all.
  for (int i = 0; i < 200 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
  }
  EXPECT_EQ(got, url + "\n");
  EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
  // Text that xdg-open would take for an option must be refused.
  EXPECT_FALSE(OpenURL("--help"));
  setenv("PATH", old_path.c_str(), 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace orvel::sdl3
