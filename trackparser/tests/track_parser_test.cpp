/*
 * Drives the pointer state through scripted presses, drags and releases and checks the events that
 * come back. A hand-moved clock makes each time limit exact, with no sleeping. Most steps depend
 * on the ones before them in the same test, because taps, contacts and hold anchors carry over
 * between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "trackparser/track_parser.h"

namespace orvel {
namespace {

using K = TrackEventKind;
using P = TrackPhase;
using M = TrackPointerKind;

// A parser whose clock the test moves by hand (milliseconds).
struct Clocked {
  std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
  // The closure holds its own share of the counter, so writing through ms moves the parser's time.
  // The counter must be declared before the state that captures it.
  InputState state{[ms = ms] { return Duration::from_millis(*ms); }};

  std::vector<TrackEvent> at(std::uint64_t t, M kind, std::uint8_t index, P phase, float x,
                             float y) {
    *ms = t;
    return state.apply_pointer(kind, index, phase, x, y);
  }
  // Keeps just the event kinds, in the order they were emitted, so whole sequences compare at
  // once.
  std::vector<K> kinds(std::uint64_t t, P phase, float x, float y = 0, M kind = M::Mouse,
                       std::uint8_t index = 0) {
    std::vector<K> out;
    for (const auto& e : at(t, kind, index, phase, x, y)) out.push_back(e.kind);
    return out;
  }
};

TEST(TrackSlot, MapsPointerKindsToSlots) {
  EXPECT_EQ(track_slot(M::Mouse, 0), 0);
  EXPECT_EQ(track_slot(M::Mouse, 1), 1);
  for (std::uint8_t b : {2, 3, 4}) EXPECT_EQ(track_slot(M::Mouse, b), 2);
  EXPECT_EQ(track_slot(M::Pen, 0), 3);
  EXPECT_EQ(track_slot(M::Pen, 1), 4);
  EXPECT_EQ(track_slot(M::Touch, 0), 5);
  EXPECT_EQ(track_slot(M::Touch, 9), 14);
}

TEST(TrackSettings, DurationsComeFromSinglePrecisionSeconds) {
  TrackParserSettings s;
  // The nearest float to 0.6 is slightly larger, which leaves 24 extra nanoseconds. The same
  // rounding puts the hold limit just above 800 ms, so the hold test waits 801 ms.
  EXPECT_EQ(s.double_tap_interval.as_nanos_saturating(), 600'000'024u);
  EXPECT_EQ(s.tap_max_duration.as_nanos_saturating(), 200'000'003u);
  EXPECT_EQ(s.hold_duration.as_nanos_saturating(), 800'000'012u);
}

// One press at x = 0, a drag at half the duration and a release, with the event kinds the release
// should give.
struct TapCase {
  const char* name;
  std::uint64_t duration_ms;
  float drag_to;     // an intermediate sample (adds travel)
  float release_at;  // release position on x
  std::vector<K> expected;
};

TEST(TrackEvents, SingleContactTable) {
  const std::vector<TapCase> cases = {
      {"short and still", 150, 20, 20, {K::TapClick, K::Click}},
      {"too long for a tap", 250, 20, 20, {K::Click}},
      {"released 40 px away", 150, 40, 40, {}},
      {"back to the start after 40 px of travel", 150, 40, 0, {K::Click}},
  };
  for (const auto& c : cases) {
    Clocked p;
    EXPECT_TRUE(p.kinds(1000, P::Down, 0).empty()) << c.name;
    p.kinds(1000 + c.duration_ms / 2, P::Drag, c.drag_to);
    // In the last case the path is 40 out and 40 back, so 80 px of travel rules out a tap, while
    // zero displacement still gives a click.
    EXPECT_EQ(p.kinds(1000 + c.duration_ms, P::Up, c.release_at), c.expected) << c.name;
  }
}

TEST(TrackEvents, DoubleTapKeepsTheFirstTapAsReference) {
  Clocked p;
  p.kinds(1000, P::Down, 0);
  EXPECT_EQ(p.kinds(1100, P::Up, 0), (std::vector<K>{K::TapClick, K::Click}));
  // Second press 0.5 s after the first release, within 30 px.
  EXPECT_EQ(p.kinds(1600, P::Down, 10), (std::vector<K>{K::DoubleTapPress}));
  EXPECT_EQ(p.kinds(1650, P::Up, 10), (std::vector<K>{K::DoubleTapClick, K::Click}));
  // The double tap did not replace the reference, which is still the first release.
  EXPECT_EQ(p.state.track(0)->last_tap->time, Duration::from_millis(1100));
  // A third tap still within 0.6 s of the first tap is another double tap.
  EXPECT_EQ(p.kinds(1680, P::Down, 0), (std::vector<K>{K::DoubleTapPress}));
  EXPECT_EQ(p.kinds(1690, P::Up, 0), (std::vector<K>{K::DoubleTapClick, K::Click}));
  // Later, a quick still tap is a plain tap and becomes the new reference.
  EXPECT_TRUE(p.kinds(1800, P::Down, 0).empty());
  // The press at 1800 comes 700 ms after the reference at 1100, past the 600 ms limit, so no pair
  // forms.
  EXPECT_EQ(p.kinds(1850, P::Up, 0), (std::vector<K>{K::TapClick, K::Click}));
  EXPECT_EQ(p.state.track(0)->last_tap->time, Duration::from_millis(1850));
}

TEST(TrackEvents, ReleaseWithoutPressEmitsNothing) {
  Clocked p;
  EXPECT_TRUE(p.kinds(1000, P::Up, 0).empty());
  EXPECT_FALSE(p.state.track(0)->last_contact);
  p.kinds(1100, P::Down, 0);
  p.kinds(1150, P::Up, 0);
  // The idle release also clears the last contact, which is why the earlier click can't be
  // reported again.
  EXPECT_TRUE(p.kinds(1200, P::Up, 0).empty());  // a second release: no repeat
  EXPECT_TRUE(p.kinds(1250, P::Drag, 0).empty());
}

TEST(TrackEvents, MultiFingerTap) {
  Clocked p;
  p.at(1000, M::Touch, 0, P::Down, 10, 10);
  p.at(1010, M::Touch, 1, P::Down, 30, 50);
  auto first_up = p.at(1100, M::Touch, 0, P::Up, 10, 10);
  // Finger 1 is still down here, so the gesture has not ended.
  for (const auto& e : first_up) EXPECT_NE(e.kind, K::MultiFingerTap);
  auto second_up = p.at(1120, M::Touch, 1, P::Up, 30, 50);
  ASSERT_FALSE(second_up.empty());
  const TrackEvent& multi = second_up.back();
  EXPECT_EQ(multi.kind, K::MultiFingerTap);
  EXPECT_EQ(multi.finger_count, 2u);
  // The position is the mean of both fingers: (10 + 30) / 2 = 20 and (10 + 50) / 2 = 30.
  EXPECT_EQ(multi.x, 20);
  EXPECT_EQ(multi.y, 30);
  // The event carries the slot of the finger lifted last: touch index 1 is slot 6.
  EXPECT_EQ(multi.track_id, 6u);
  EXPECT_EQ(multi.active_count, 0u);

  Clocked alone;
  alone.at(1000, M::Touch, 0, P::Down, 10, 10);
  for (const auto& e : alone.at(1100, M::Touch, 0, P::Up, 10, 10))
    EXPECT_NE(e.kind, K::MultiFingerTap);
}

// Button 1 stays down throughout, so the second press of button 0 must report two active contacts,
// itself included.
TEST(TrackEvents, CountActiveContactsAfterTheEvent) {
  Clocked p;
  p.at(1000, M::Mouse, 1, P::Down, 0, 0);
  auto events = p.at(1010, M::Mouse, 0, P::Down, 0, 0);
  p.at(1050, M::Mouse, 0, P::Up, 0, 0);
  events = p.at(1100, M::Mouse, 0, P::Down, 0, 0);  // double tap press
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].active_count, 2u);
  EXPECT_EQ(events[0].track_id, 0u);
}

TEST(TrackHolds, LongPressThenHoldStillAfterRest) {
  Clocked p;
  p.at(1000, M::Pen, 0, P::Down, 0, 0);
  *p.ms = 1500;
  EXPECT_TRUE(p.state.poll_holds().empty());  // anchors the hold at 1.5 s
  *p.ms = 1801;
  // The press is 801 ms old, enough for LongPress, but the anchor is only 301 ms old, so HoldStill
  // has to wait.
  auto events = p.state.poll_holds();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, K::LongPress);
  EXPECT_EQ(events[0].track_id, 3u);
  *p.ms = 2301;
  // Now 801 ms after the anchor; LongPress does not repeat within the contact.
  events = p.state.poll_holds();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, K::HoldStill);
  *p.ms = 4000;
  EXPECT_TRUE(p.state.poll_holds().empty());  // fired once per anchor
  p.at(4000, M::Pen, 0, P::Drag, 20, 0);       // moving re-anchors
  *p.ms = 4010;
  // This poll sees the 20 px move and sets a new anchor at 4010, so the next hold is due at 4811.
  EXPECT_TRUE(p.state.poll_holds().empty());
  *p.ms = 4811;
  events = p.state.poll_holds();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, K::HoldStill);
}

TEST(TrackVelocity, WeightedMeanOfRecentSamples) {
  Clocked p;
  p.at(1000, M::Mouse, 0, P::Down, 0, 0);
  p.at(1010, M::Mouse, 0, P::Drag, 0, 0);
  // The reference stays valid because the later calls use the same slot and the track list does
  // not grow.
  const TrackContact& contact = p.state.track(0)->contact;
  EXPECT_EQ(track_velocity(contact, Duration::from_millis(1010)), (std::array<float, 2>{0, 0}));
  p.at(1020, M::Mouse, 0, P::Drag, 3, 4);  // 5 px in 10 ms
  auto v = track_velocity(contact, Duration::from_millis(1030));
  // The first drag took the press sample's place in the buffer, so only 1010 and 1020 count: 3 px
  // over 10 ms is 300 px/s.
  EXPECT_NEAR(v[0], 300, 1e-3);
  EXPECT_NEAR(v[1], 400, 1e-3);
  EXPECT_NEAR(std::hypot(v[0], v[1]), 500, 1e-3);
  // Samples older than 100 ms are ignored.
  EXPECT_EQ(track_velocity(contact, Duration::from_millis(1115)), (std::array<float, 2>{0, 0}));
  // The release's copy keeps the estimate.
  p.at(1025, M::Mouse, 0, P::Up, 6, 8);
  // The release resets the live contact, so the samples have to be read from the copy.
  v = track_velocity(*p.state.track(0)->last_contact, Duration::from_millis(1030));
  EXPECT_NEAR(v[0], 400, 1e-2);  // (3 px + 3 px) over 15 ms
}

}  // namespace
}  // namespace orvel
