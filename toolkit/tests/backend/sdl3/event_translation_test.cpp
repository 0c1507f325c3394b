/*
 * Feeds hand-made SDL events to the platform layer and compares the toolkit input events that a
 * recording application receives. The fixture creates a platform on a headless GPU for each test,
 * and feed() returns just what one batch of events delivered. The platform keeps state between
 * events, such as held buttons, the active pen, finger slots and the quit latch, so what an event
 * yields depends on those before it. Mouse and keyboard state that SDL would read live is replaced
 * by overrides, which are cleared when a test ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "recording_app.h"
#include "sdl3/sdl3.h"
#include "sdl3/testing.h"
#include "headless_gpu.h"
#include "toolkit/platform.h"
#include "toolkit/sdl3_platform.h"

namespace orvel {

// Lets GoogleTest print events in readable form when a comparison fails. It has to stay outside
// the unnamed namespace, because GoogleTest finds it by argument-dependent lookup in the namespace
// of the event type.
void PrintTo(const InputEvent& event, std::ostream* os) { *os << describe(event); }

namespace {

using Pointer = InputEvent::Pointer;
using KeyEv = InputEvent::Key;
using Shortcut = InputEvent::Shortcut;
constexpr auto Down = PointerPhase::Down;
constexpr auto Drag = PointerPhase::Drag;
constexpr auto Hover = PointerPhase::Hover;
constexpr auto Up = PointerPhase::Up;
constexpr auto Mouse = PointerKind::Mouse;
constexpr auto Pen = PointerKind::Pen;
constexpr auto Touch = PointerKind::Touch;

sdl3::Event of(std::uint32_t type) {
  sdl3::Event e;
  e.type = type;
  return e;
}
sdl3::Event pen(std::uint32_t type, std::uint32_t which, float x, float y) {
  sdl3::Event e = of(type);
  e.pen.which = which;
  e.pen.x = x;
  e.pen.y = y;
  return e;
}
sdl3::Event pen_down(std::uint32_t which, float x, float y, bool eraser = false) {
  sdl3::Event e = pen(sdl3::EVENT_PEN_DOWN, which, x, y);
  e.pen.eraser = eraser;
  return e;
}
// Button 1, the default, is the barrel button that acts as the right mouse button. The tests pass
// 2 for one that is ignored.
sdl3::Event pen_button(bool down, std::uint32_t which, float x, float y, std::uint8_t button = 1) {
  sdl3::Event e = pen(down ? sdl3::EVENT_PEN_BUTTON_DOWN : sdl3::EVENT_PEN_BUTTON_UP, which, x, y);
  e.pen.button = button;
  return e;
}
sdl3::Event pen_axis(std::uint32_t which, std::uint32_t axis, float value) {
  // The position is fixed at (5, 6), the point where the axis case also puts the tip down, so the
  // drag it expects has the same coordinates.
  sdl3::Event e = pen(sdl3::EVENT_PEN_AXIS, which, 5, 6);
  e.pen.axis = axis;
  e.pen.value = value;
  return e;
}
sdl3::Event mouse_button(bool down, std::uint8_t button, float x, float y) {
  sdl3::Event e = of(down ? sdl3::EVENT_MOUSE_BUTTON_DOWN : sdl3::EVENT_MOUSE_BUTTON_UP);
  e.button.button = button;
  // The type and the flag both tell press from release and must agree, as they do in a real event.
  e.button.down = down;
  e.button.x = x;
  e.button.y = y;
  return e;
}
// `held`: the buttons the motion event says were down when it happened.
sdl3::Event mouse_motion(float x, float y, std::uint32_t held = 0) {
  sdl3::Event e = of(sdl3::EVENT_MOUSE_MOTION);
  e.motion.x = x;
  e.motion.y = y;
  e.motion.state = held;
  return e;
}
sdl3::Event key(bool down, std::uint32_t scancode, std::uint16_t mod = 0, bool repeat = false) {
  sdl3::Event e = of(down ? sdl3::EVENT_KEY_DOWN : sdl3::EVENT_KEY_UP);
  e.key.scancode = scancode;
  e.key.mod = mod;
  e.key.down = down;
  e.key.repeat = repeat;
  return e;
}
// Coordinates are fractions of the window from 0 to 1, as SDL reports them for touch, not pixels.
sdl3::Event finger(std::uint32_t type, std::uint64_t id, float x, float y, float pressure = 0.5f) {
  sdl3::Event e = of(type);
  e.tfinger.fingerID = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = pressure;
  return e;
}

// Puts the fields that matter in most cases first and lets tilt and distance default to 0. The
// order differs from that of Pointer itself, so arguments cannot be copied from one to the other.
Pointer ptr(float x, float y, float pressure, std::uint8_t index, PointerPhase phase, PointerKind kind,
            float tilt_x = 0, float tilt_y = 0, float distance = 0) {
  return Pointer{x, y, tilt_x, tilt_y, pressure, distance, index, phase, kind};
}

class EventTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message box would block a test run that has nobody to close it.
    sdl3::testing::SuppressMessageBoxes(true);
    auto recording = std::make_unique<testing::RecordingApp>();
    // The platform takes ownership in the next step. This plain pointer is for looking inside and
    // is valid as long as the platform lives.
    app = recording.get();
    platform = std::make_unique<SDL3Application>("Orvel", std::move(recording), testing::headless_gpu_hooks());
    auto created = platform->create();
    ASSERT_TRUE(created.ok()) << created.error();
    // Drops what creating the window delivered, so that tests see the results of their own events
    // alone.
    app->events.clear();
  }
  void TearDown() override {
    // The GPU is taken back while the platform still exists, hence before the reset.
    if (platform) testing::recycle_gpu(*platform);
    platform.reset();
    // Overrides are global to the SDL test layer and would otherwise carry over into the next
    // test.
    sdl3::testing::ClearOverrides();
  }

  // Clears the record first, so the result holds the events of this batch and nothing from earlier
  // ones. The platform's own state carries over from call to call.
  std::vector<InputEvent> feed(const std::vector<sdl3::Event>& events) {
    app->events.clear();
    for (const sdl3::Event& e : events) platform->handle_event(e);
    return app->events;
  }

  testing::RecordingApp* app = nullptr;
  std::unique_ptr<SDL3Application> platform;
};

struct Case {
  const char* name;
  std::vector<sdl3::Event> setup;  // delivered events are not checked
  std::vector<sdl3::Event> events;
  std::vector<InputEvent> expected;
  // What SDL reports as the live button state during the case. It may contradict the events on
  // purpose, and it comes last so that rows can leave it out.
  std::uint32_t held_mouse_buttons = 0;
};

// A table of event sequences, each run on a fresh platform. A button yields a key event and a
// pointer event, with the key event first, but when a pen is released by force, through lost focus
// or leaving range, the tip's pointer event comes before its key event. In a key event the first
// number is the button or scancode, the second is 0 for the mouse and 1 for the keyboard, and the
// third is 0 for a press and 1 for a release.
TEST_F(EventTranslation, SequencesDeliverTheExpectedInput) {
  // In the axis case a pressure that is not a number delivers nothing and leaves the old value
  // alone, while 1.5 is limited to 1 and tilts of 120 and -100 to 90 and -90.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Where mouse and barrel hold the same button, the first press and the last release count: with
  // the barrel already down, the mouse press and the barrel release deliver nothing, and the mouse
  // release at (5, 5) ends it. Button numbers map left to 0, right to 1 and X2 to 4, and an
  // unknown one such as 9 falls back to 0. A repeated key gives a shortcut without a second key
  // event.
  const std::vector<Case> cases = {
      {"two held buttons drag in left, right order", {},
       {mouse_motion(10, 20, sdl3::BUTTON_LMASK | sdl3::BUTTON_RMASK)},
       {ptr(10, 20, 1, 0, Drag, Mouse), ptr(10, 20, 1, 1, Drag, Mouse)}},
      {"motion without buttons hovers", {}, {mouse_motion(3, 4)}, {ptr(3, 4, 0, 0, Hover, Mouse)}},
      // A late frame reads moves queued before the release after the live state has dropped
      // the button (and the other way round): each move keeps the buttons it was made with.
      {"a queued move of a drag still drags once the button is up", {},
       {mouse_motion(5, 6, sdl3::BUTTON_LMASK), mouse_button(false, sdl3::BUTTON_LEFT, 7, 8)},
       {ptr(5, 6, 1, 0, Drag, Mouse), KeyEv{0, 0, 1}, ptr(7, 8, 0, 0, Up, Mouse)}},
      {"a queued hover stays a hover once a button is down", {}, {mouse_motion(3, 4)},
       {ptr(3, 4, 0, 0, Hover, Mouse)}, sdl3::BUTTON_LMASK},
      {"mouse buttons map to indices", {},
       {mouse_button(true, sdl3::BUTTON_RIGHT, 1, 2), mouse_button(false, sdl3::BUTTON_RIGHT, 1, 2),
        mouse_button(true, sdl3::BUTTON_X2, 1, 2), mouse_button(true, 9, 1, 2)},
       {KeyEv{1, 0, 0}, ptr(1, 2, 1, 1, Down, Mouse), KeyEv{1, 0, 1}, ptr(1, 2, 0, 1, Up, Mouse),
        KeyEv{4, 0, 0}, ptr(1, 2, 1, 4, Down, Mouse), KeyEv{0, 0, 0}, ptr(1, 2, 1, 0, Down, Mouse)}},
      {"pen tip press holds the left button with full pressure", {},
       {pen(sdl3::EVENT_PEN_PROXIMITY_IN, 7, 0, 0), pen_down(7, 30, 40)},
       {KeyEv{0, 0, 0}, ptr(30, 40, 1, 0, Down, Pen)}},
      {"eraser is the pen pointer's index", {},
       {pen_down(7, 1, 1, true), pen(sdl3::EVENT_PEN_UP, 7, 2, 2)},
       {KeyEv{0, 0, 0}, ptr(1, 1, 1, 1, Down, Pen), KeyEv{0, 0, 1}, ptr(2, 2, 0, 1, Up, Pen)}},
      {"barrel button acts as the right mouse button", {},
       {pen_button(true, 7, 8, 9), pen(sdl3::EVENT_PEN_MOTION, 7, 10, 11),
        pen_button(false, 7, 12, 13)},
       {KeyEv{1, 0, 0}, ptr(8, 9, 1, 1, Down, Mouse), ptr(10, 11, 0, 0, Hover, Pen),
        ptr(10, 11, 1, 1, Drag, Mouse), KeyEv{1, 0, 1}, ptr(12, 13, 0, 1, Up, Mouse)}},
      {"other pen buttons are ignored and do not take over", {pen_down(7, 1, 1)},
       {pen_button(true, 8, 1, 1, 2), pen(sdl3::EVENT_PEN_MOTION, 7, 2, 2)},
       {ptr(2, 2, 1, 0, Drag, Pen)}},
      {"a button held by both the mouse and the pen is reported once",
       {pen_button(true, 7, 0, 0)},
       {mouse_button(true, sdl3::BUTTON_RIGHT, 5, 5), pen_button(false, 7, 0, 0),
        mouse_button(false, sdl3::BUTTON_RIGHT, 5, 5)},
       {KeyEv{1, 0, 1}, ptr(5, 5, 0, 1, Up, Mouse)}},
      {"pen up without a pressed tip delivers nothing", {pen(sdl3::EVENT_PEN_PROXIMITY_IN, 7, 0, 0)},
       {pen(sdl3::EVENT_PEN_UP, 7, 1, 1)}, {}},
      {"pressure before the tip goes down is used, axes are limited",
       {pen(sdl3::EVENT_PEN_PROXIMITY_IN, 7, 0, 0)},
       {pen_axis(7, sdl3::PEN_AXIS_PRESSURE, 1.5f), pen_axis(7, sdl3::PEN_AXIS_XTILT, 120.0f),
        pen_axis(7, sdl3::PEN_AXIS_YTILT, -100.0f), pen_axis(7, sdl3::PEN_AXIS_DISTANCE, -3.0f),
        pen_down(7, 5, 6), pen_axis(7, sdl3::PEN_AXIS_PRESSURE, nan),
        pen_axis(7, sdl3::PEN_AXIS_ROTATION, 45.0f), pen_axis(7, sdl3::PEN_AXIS_PRESSURE, 0.25f)},
       {KeyEv{0, 0, 0}, ptr(5, 6, 1, 0, Down, Pen, 90, -90, 0), ptr(5, 6, 0.25f, 0, Drag, Pen, 90, -90, 0)}},
      {"losing focus releases the pen and suspends it", {pen_down(7, 1, 2), pen_button(true, 7, 1, 2)},
       {of(sdl3::EVENT_WINDOW_FOCUS_LOST), pen(sdl3::EVENT_PEN_MOTION, 7, 3, 3), pen_down(7, 3, 3),
        pen(sdl3::EVENT_PEN_UP, 7, 3, 3), of(sdl3::EVENT_WINDOW_FOCUS_GAINED), pen_down(7, 4, 4)},
       {ptr(1, 2, 0, 0, Up, Pen), KeyEv{0, 0, 1}, KeyEv{1, 0, 1}, ptr(1, 2, 0, 1, Up, Mouse),
        KeyEv{0, 0, 0}, ptr(4, 4, 1, 0, Down, Pen)}},
      {"a second pen waits while the first is busy, then takes over", {pen_down(7, 1, 1)},
       {pen_down(8, 2, 2), pen(sdl3::EVENT_PEN_UP, 7, 1, 1), pen(sdl3::EVENT_PEN_MOTION, 8, 3, 3),
        pen(sdl3::EVENT_PEN_PROXIMITY_OUT, 7, 0, 0)},
       {KeyEv{0, 0, 1}, ptr(1, 1, 0, 0, Up, Pen), ptr(3, 3, 0, 0, Hover, Pen)}},
      {"proximity out releases what the pen holds", {pen_down(7, 1, 1)},
       {pen(sdl3::EVENT_PEN_PROXIMITY_OUT, 7, 0, 0), pen(sdl3::EVENT_PEN_UP, 7, 1, 1)},
       {ptr(1, 1, 0, 0, Up, Pen), KeyEv{0, 0, 1}}},
      {"key press, repeat and release", {},
       {key(true, 4, sdl3::KMOD_RSHIFT), key(true, 4, sdl3::KMOD_LGUI, true),
        key(false, 4, sdl3::KMOD_RALT | sdl3::KMOD_LCTRL)},
       {KeyEv{4, 1, 0}, Shortcut{Key::A, false, true, false, false},
        Shortcut{Key::A, false, false, true, false}, KeyEv{4, 1, 1},
        Shortcut{Key::A, true, false, true, true}}},
      {"right Alt is the left Alt key; unsupported keys are dropped", {},
       {key(true, 230), key(true, 46), key(true, 227)},
       {KeyEv{226, 1, 0}, Shortcut{Key::LeftAlt, false, false, false, false}}},
      {"text and wheel", {},
       {[] {
          sdl3::Event e = of(sdl3::EVENT_TEXT_EDITING);
          // The text and both numbers of a composition arrive unchanged.
          e.edit = {"kan", 1, 2};
          return e;
        }(),
        [] {
          sdl3::Event e = of(sdl3::EVENT_TEXT_INPUT);
          // Three bytes that form one character in UTF-8. Committed text carries 0 for both
          // numbers.
          e.text.text = "\xE6\xBC\xA2";
          return e;
        }(),
        [] {
          sdl3::Event e = of(sdl3::EVENT_MOUSE_WHEEL);
          // The two amounts arrive with their signs as given, together with the pointer position
          // 7, 8.
          e.wheel = {0.5f, -2.0f, 1, 7.0f, 8.0f};
          return e;
        }()},
       {InputEvent::Text{InputEvent::TextKind::Composition, "kan", 1, 2},
        InputEvent::Text{InputEvent::TextKind::Commit, "\xE6\xBC\xA2", 0, 0},
        InputEvent::Wheel{0, 0.5f, -2.0f, 7.0f, 8.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the platform by hand so that no held button or pen leaks from one row into the
    // next. GoogleTest's own SetUp before the loop and TearDown after it keep the calls in pairs.
    TearDown();
    SetUp();
    // Has to follow the TearDown above, which clears the overrides.
    sdl3::testing::OverrideMouseButtons(c.held_mouse_buttons);
    feed(c.setup);
    EXPECT_EQ(feed(c.events), c.expected);
  }
}

TEST_F(EventTranslation, FingersGetSlotsScaledToTheWindow) {
  const float w = platform->input.window_width, h = platform->input.window_height;
  // With a width of 0 every scaled x would be 0 and the comparisons would prove little.
  ASSERT_GT(w, 0);
  std::vector<sdl3::Event> downs;
  // Ids 100 to 110 are eleven fingers for ten slots. Slots are given out in order, so finger 103
  // has index 3 and finger 109 the last one, 9.
  for (std::uint64_t id = 100; id < 111; ++id) downs.push_back(finger(sdl3::EVENT_FINGER_DOWN, id, 0.5f, 0.25f));
  const auto delivered = feed(downs);
  ASSERT_EQ(delivered.size(), 10u) << "the eleventh finger has no slot";
  EXPECT_EQ(delivered[9], InputEvent(ptr(0.5f * w, 0.25f * h, 0.5f, 9, Down, Touch)));

  // Lifting finger 103 frees slot 3, and the new finger 200 gets it because the others are still
  // taken. A cancelled touch is delivered as Up with pressure 0, so the application does not keep
  // a finger that is gone.
  EXPECT_EQ(feed({finger(sdl3::EVENT_FINGER_MOTION, 103, 0, 1, 0.75f),
                  finger(sdl3::EVENT_FINGER_UP, 103, 0, 1),
                  finger(sdl3::EVENT_FINGER_DOWN, 200, 1, 0),
                  finger(sdl3::EVENT_FINGER_CANCELED, 200, 1, 0)}),
            (std::vector<InputEvent>{ptr(0, h, 0.75f, 3, Drag, Touch), ptr(0, h, 0, 3, Up, Touch),
                                     ptr(w, 0, 0.5f, 3, Down, Touch), ptr(w, 0, 0, 3, Up, Touch)}));
}

TEST_F(EventTranslation, QuitRequestsAreLatchedUntilTheNextIteration) {
  // Three requests in one batch, of both kinds, reach the application as one. The iteration that
  // follows opens the latch for the next.
  feed({of(sdl3::EVENT_QUIT), of(sdl3::EVENT_WINDOW_CLOSE_REQUESTED), of(sdl3::EVENT_QUIT)});
  EXPECT_EQ(app->quit_requests, 1);
  EXPECT_EQ(platform->iterate(), sdl3::APP_CONTINUE);
  feed({of(sdl3::EVENT_WINDOW_CLOSE_REQUESTED)});
  EXPECT_EQ(app->quit_requests, 2);
  app->quit = true;
  // Once the application agrees to quit, the quit event itself returns success and the request is
  // not repeated. The background event below still returns continue.
  EXPECT_EQ(platform->handle_event(of(sdl3::EVENT_QUIT)), sdl3::APP_SUCCESS);
  EXPECT_EQ(app->quit_requests, 2);
  EXPECT_EQ(platform->handle_event(of(sdl3::EVENT_WILL_ENTER_BACKGROUND)), sdl3::APP_CONTINUE);
}

TEST_F(EventTranslation, DroppedFilesKeepTheirBytesAndWaitForTheWindow) {
  sdl3::Event drop = of(sdl3::EVENT_DROP_FILE);
  // The byte E9 on its own is not valid UTF-8. File names may hold such bytes, and converting the
  // path would name a different file.
  drop.drop.data = "/tmp/caf\xE9.orv";
  platform->handle_event(drop);
  EXPECT_EQ(app->opened, std::vector<std::string>{"/tmp/caf\xE9.orv"});

  // Without a window the latest drop waits for the first iteration.
  auto window = std::move(platform->window);
  drop.drop.data = "/tmp/first.orv";
  platform->handle_event(drop);
  drop.drop.data = "/tmp/second.orv";
  platform->handle_event(drop);
  EXPECT_EQ(app->opened.size(), 1u);
  platform->window = std::move(window);
  // The first iteration with a window opens the waiting file. There is room for one, so second.orv
  // has replaced first.orv.
  platform->iterate();
  EXPECT_EQ(app->opened, (std::vector<std::string>{"/tmp/caf\xE9.orv", "/tmp/second.orv"}));
}

TEST_F(EventTranslation, InputWithoutAWindowIsIgnoredEntirely) {
  platform->window.reset();
  EXPECT_TRUE(feed({key(true, 4), mouse_button(true, sdl3::BUTTON_LEFT, 0, 0), pen_down(7, 1, 1),
                    finger(sdl3::EVENT_FINGER_DOWN, 1, 0, 0)})
                  .empty());
  // The tracked state must stay untouched as well. A press recorded without a window would leave a
  // button, pen or finger held that the application was not told about.
  EXPECT_EQ(platform->input.physical_buttons, 0);
  EXPECT_FALSE(platform->input.pen.has_value());
  EXPECT_FALSE(platform->input.finger_slots[0].used);
}

TEST_F(EventTranslation, QuitReleasesAHeldPenOnce) {
  feed({pen_down(7, 1, 1), pen_button(true, 7, 1, 1)});
  app->events.clear();
  // Both the tip and the barrel button are let go at the pen's last position, the tip first.
  platform->release_pen_buttons();
  EXPECT_EQ(app->events, (std::vector<InputEvent>{ptr(1, 1, 0, 0, Up, Pen), KeyEv{0, 0, 1}, KeyEv{1, 0, 1},
                                                  ptr(1, 1, 0, 1, Up, Mouse)}));
  app->events.clear();
  // Nothing is held any more, so a repeated call delivers no second release.
  platform->release_pen_buttons();
  EXPECT_TRUE(app->events.empty());
}

TEST_F(EventTranslation, InputStateQueryReportsKeysAndPenHeldButtons) {
  const InputStateQuery& query = input_state_query();
  sdl3::testing::OverrideMouseButtons(0);
  EXPECT_FALSE(query.is_pressed({InputKind::Mouse, 0}));
  feed({pen_down(7, 1, 1)});
  // The live mouse state is still overridden with no buttons, so this answer comes from the pen
  // tip, which counts as the left button.
  EXPECT_TRUE(query.is_pressed({InputKind::Mouse, 0}));
  EXPECT_FALSE(query.is_pressed({InputKind::Mouse, 3}));
  // The middle button has index 2 and the right one 1, the reverse of SDL's numbering, where
  // middle comes before right.
  sdl3::testing::OverrideMouseButtons(sdl3::BUTTON_MMASK);
  EXPECT_TRUE(query.is_pressed({InputKind::Mouse, 2}));
  EXPECT_FALSE(query.is_pressed({InputKind::Mouse, 1}));

  EXPECT_FALSE(query.alt_held());
  // Scancodes 230 and 229 are the right Alt and right Shift keys and 224 is the left Ctrl key, so
  // a modifier counts from either side of the keyboard.
  sdl3::testing::OverrideKeyDown(230, true);
  EXPECT_TRUE(query.alt_held());
  EXPECT_FALSE(query.shift_held());
  sdl3::testing::OverrideKeyDown(229, true);
  sdl3::testing::OverrideKeyDown(224, true);
  EXPECT_TRUE(query.shift_held());
  EXPECT_TRUE(query.ctrl_held());
  EXPECT_TRUE(query.is_pressed({InputKind::Keyboard, 224}));
  EXPECT_FALSE(query.is_pressed({InputKind::Keyboard, 4}));
}

// Uses a plain TEST because the fixture would create a platform first. The death test runs the
// call in a child process, so the abort does not end the whole run.
TEST(InputStateQueryCell, StopsWhenAskedBeforeThePlatformExists) {
  EXPECT_DEATH(input_state_query(), "Platform input state not initialized");
}

}  // namespace
}  // namespace orvel
