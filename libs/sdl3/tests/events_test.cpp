/*
 * Checks how PollEvent turns SDL2 events into the layer's SDL3-shaped ones. The fixture starts
 * video and empties the queue before each of its tests, then shuts everything down after it. Most
 * checks build an SDL_Event by hand, push it onto SDL2's queue and compare all that PollEvent
 * returns with what is expected. The rest cover the event that follows a changed display scale, a
 * wake from another thread, and polling without an Init of their own.
 */
#include <SDL.h>
#include <SDL_touch.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdl3/sdl3.h"
#include "sdl3/testing.h"

namespace orvel::sdl3 {
namespace {

class EventsTest : public ::testing::Test {
 protected:
  // InitSubSystem refuses a display-less driver chosen as a fallback, so on a machine without a
  // display these tests need SDL_VIDEODRIVER or the matching hint to name one.
  void SetUp() override {
    ASSERT_TRUE(Init(INIT_VIDEO)) << GetError();
    Event drained;
    // Starting video can queue events of its own; left there, they would be counted in the first
    // push_and_poll.
    while (PollEvent(&drained)) {
    }
  }
  void TearDown() override { Quit(); }

  // One SDL2 event may come out as none, one or several, so the whole queue is collected.
  // SDL_PushEvent returns 1 when the event was queued; 0 means that a filter dropped it.
  std::vector<Event> push_and_poll(SDL_Event e) {
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    std::vector<Event> out;
    Event ev;
    while (PollEvent(&ev)) out.push_back(ev);
    return out;
  }
};

// The event is built by a function, not stored, so that memory it owns, such as the dropped file
// name, is allocated only when the case runs.
struct Case {
  const char* name;
  std::function<SDL_Event()> make;
  std::function<void(const std::vector<Event>&)> check;
};

// Zeroed first, so fields that a case does not set hold 0 and not stack garbage.
SDL_Event of_type(Uint32 type) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  return e;
}

TEST_F(EventsTest, Sdl2EventsArriveInSdl3Shape) {
  const std::vector<Case> cases = {
      {"quit", [] { return of_type(SDL_QUIT); },
       [](const std::vector<Event>& evs) {
         // ASSERT leaves the lambda on failure, so evs[0] below is not read from an empty vector.
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_QUIT);
       }},
      {"window close",
       [] {
         SDL_Event e = of_type(SDL_WINDOWEVENT);
         e.window.event = SDL_WINDOWEVENT_CLOSE;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_WINDOW_CLOSE_REQUESTED);
       }},
      {"focus lost",
       [] {
         SDL_Event e = of_type(SDL_WINDOWEVENT);
         e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_WINDOW_FOCUS_LOST);
       }},
      {"key repeat with modifiers",
       [] {
         SDL_Event e = of_type(SDL_KEYDOWN);
         e.key.state = SDL_PRESSED;
         e.key.repeat = 1;
         e.key.keysym.scancode = SDL_SCANCODE_Z;
         // One left and one right modifier, to show that the sides are kept apart. The expected
         // value is qualified with sdl3:: to pick the layer's constants over SDL2's of the same
         // name.
         e.key.keysym.mod = KMOD_LSHIFT | KMOD_RGUI;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_KEY_DOWN);
         // The number of SDL_SCANCODE_Z, spelled out to show that scancodes pass through
         // unchanged.
         EXPECT_EQ(evs[0].key.scancode, 29u);
         EXPECT_TRUE(evs[0].key.repeat);
         EXPECT_TRUE(evs[0].key.down);
         EXPECT_EQ(evs[0].key.mod, sdl3::KMOD_LSHIFT | sdl3::KMOD_RGUI);
       }},
      {"text input",
       [] {
         SDL_Event e = of_type(SDL_TEXTINPUT);
         // One character of three UTF-8 bytes, which must arrive whole.
         std::strcpy(e.text.text, "\xE3\x81\x82");
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_TEXT_INPUT);
         EXPECT_EQ(evs[0].text.text, "\xE3\x81\x82");
       }},
      {"text editing",
       [] {
         SDL_Event e = of_type(SDL_TEXTEDITING);
         std::strcpy(e.edit.text, "ab");
         e.edit.start = 1;
         e.edit.length = 1;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_TEXT_EDITING);
         EXPECT_EQ(evs[0].edit.text, "ab");
         EXPECT_EQ(evs[0].edit.start, 1);
         EXPECT_EQ(evs[0].edit.length, 1);
       }},
      {"right button",
       [] {
         SDL_Event e = of_type(SDL_MOUSEBUTTONDOWN);
         e.button.button = SDL_BUTTON_RIGHT;
         // SDL2 has whole-number mouse coordinates; the layer's event carries them as floats, so
         // 12 becomes 12.0f.
         e.button.x = 12;
         e.button.y = 34;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_MOUSE_BUTTON_DOWN);
         EXPECT_EQ(evs[0].button.button, BUTTON_RIGHT);
         EXPECT_EQ(evs[0].button.x, 12.0f);
         EXPECT_EQ(evs[0].button.y, 34.0f);
       }},
      {"mouse made from touch is dropped",
       [] {
         SDL_Event e = of_type(SDL_MOUSEMOTION);
         // SDL2 marks mouse events it makes from touches with this id. The finger events arrive as
         // well, so passing both on would report one touch twice.
         e.motion.which = SDL_TOUCH_MOUSEID;
         return e;
       },
       [](const std::vector<Event>& evs) { EXPECT_TRUE(evs.empty()); }},
      {"wheel uses the precise amounts",
       [] {
         SDL_Event e = of_type(SDL_MOUSEWHEEL);
         // The whole-number wheel fields stay 0, so 0.5 and -1.25 can come only from the precise
         // ones.
         e.wheel.preciseX = 0.5f;
         e.wheel.preciseY = -1.25f;
         e.wheel.mouseX = 7;
         e.wheel.mouseY = 9;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_MOUSE_WHEEL);
         EXPECT_EQ(evs[0].wheel.x, 0.5f);
         EXPECT_EQ(evs[0].wheel.y, -1.25f);
         EXPECT_EQ(evs[0].wheel.mouse_x, 7.0f);
         EXPECT_EQ(evs[0].wheel.mouse_y, 9.0f);
       }},
      {"finger",
       [] {
         SDL_Event e = of_type(SDL_FINGERMOTION);
         e.tfinger.fingerId = 42;
         e.tfinger.x = 0.25f;
         e.tfinger.y = 0.75f;
         e.tfinger.pressure = 0.5f;
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_FINGER_MOTION);
         EXPECT_EQ(evs[0].tfinger.fingerID, 42u);
         EXPECT_EQ(evs[0].tfinger.x, 0.25f);
         EXPECT_EQ(evs[0].tfinger.pressure, 0.5f);
       }},
      {"drop file keeps the raw bytes",
       [] {
         SDL_Event e = of_type(SDL_DROPFILE);
         // Allocated with SDL_strdup because the receiver of an SDL2 drop event frees the name
         // with SDL_free. The byte E9 followed by a dot is not valid UTF-8, so any conversion on
         // the way would change the path.
         e.drop.file = SDL_strdup("/tmp/caf\xE9.orv");
         return e;
       },
       [](const std::vector<Event>& evs) {
         ASSERT_EQ(evs.size(), 1u);
         EXPECT_EQ(evs[0].type, EVENT_DROP_FILE);
         EXPECT_EQ(evs[0].drop.data, "/tmp/caf\xE9.orv");
       }},
      {"events without a counterpart are skipped",
       [] { return of_type(SDL_JOYAXISMOTION); },
       [](const std::vector<Event>& evs) { EXPECT_TRUE(evs.empty()); }},
  };
  for (const Case& c : cases) {
    // Names the case in failure messages, since all of them run through the same two lines in one
    // video session.
    SCOPED_TRACE(c.name);
    c.check(push_and_poll(c.make()));
  }
}

// Three size events are sent with scales 1, 1 and 2. Each gives a pixel-size event, and only the
// third, where the scale moves from 1 to 2, adds a scale event, which must come after the size.
TEST_F(EventsTest, AChangedDisplayScaleFollowsTheSizeEvent) {
  SDL_Window* window = SDL_CreateWindow("scale", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  auto size_event = [&] {
    SDL_Event e = of_type(SDL_WINDOWEVENT);
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // Unlike the table's window events, this one carries the id of a real window.
    e.window.windowID = SDL_GetWindowID(window);
    return e;
  };
  std::vector<std::uint32_t> types;
  for (float scale : {1.0f, 1.0f, 2.0f}) {
    testing::OverrideDisplayScale(scale);
    for (const Event& ev : push_and_poll(size_event())) types.push_back(ev.type);
  }
  // Overrides are process-wide and TearDown does not clear them, so the scale would otherwise
  // reach later tests.
  testing::OverrideDisplayScale(std::nullopt);
  EXPECT_EQ(types, (std::vector<std::uint32_t>{EVENT_WINDOW_PIXEL_SIZE_CHANGED, EVENT_WINDOW_PIXEL_SIZE_CHANGED,
                                               EVENT_WINDOW_PIXEL_SIZE_CHANGED,
                                               EVENT_WINDOW_DISPLAY_SCALE_CHANGED}));
  SDL_DestroyWindow(window);
}

// Work finished on another thread ends the loop's wait without an event for the application.
TEST_F(EventsTest, AWakeEndsTheWaitAndLeavesNoEvent) {
  Event ev;
  // The queue must be empty here, or a leftover event could end the wait in place of the wake.
  ASSERT_FALSE(PollEvent(&ev));
  // The thread is joined before the wait begins, so the wake has to be kept until then and not
  // only reach a wait already in progress.
  std::thread([] { WakeEventWait(); }).join();
  // A lost wake shows as a failure after 60 seconds at the latest instead of a test that hangs.
  EXPECT_TRUE(WaitEventTimeout(60'000));
  EXPECT_FALSE(PollEvent(&ev));
}

// Uses no fixture, so video is not started for it; in a shared process, the Quit in TearDown has
// already ended the session of any fixture test before it.
TEST(EventsWithoutVideo, PollingBeforeInitFindsNothing) {
  Event ev;
  EXPECT_FALSE(PollEvent(&ev));
}

}  // namespace
}  // namespace orvel::sdl3
