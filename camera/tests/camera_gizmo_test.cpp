/*
 * Drives a camera gizmo without a window and checks its handles, hit areas, events, painted shapes
 * and how it follows its camera. Each test builds a Fixture, writes another view into the shared
 * camera if it needs one, calls the gizmo directly and reads the outcome from return values, the
 * message queue, the layer flags or the shape list. A camera change is followed by options, tick
 * or a hover before anything is checked.
 */
#include "camera/camera_gizmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/painter.h"

namespace orvel {
namespace {

struct GizmoMessage : MessageOf<GizmoMessage> {
  CameraGizmoEvent event;
  explicit GizmoMessage(CameraGizmoEvent e) : event(e) {}
};

using Event = CameraGizmoEvent;
using Kind = CameraGizmoEventKind;

// A 100 × 100 px gizmo whose source hands out `camera` and whose sink records the events.
struct Fixture {
  // Shared with the source lambda, which keeps its own copy of the pointer: writing `*camera` in a
  // test changes what the gizmo gets the next time it asks.
  std::shared_ptr<std::optional<GizmoCamera>> camera =
      std::make_shared<std::optional<GizmoCamera>>(model::ViewportCamera3D{});
  CameraGizmo gizmo;
  SharedMessageQueue queue = std::make_shared<MessageQueue>();
  std::vector<LayerOp> ops;
  LayerFlags flags;
  EventContext event;

  Fixture() {
    gizmo.camera_source = std::make_shared<const CameraGizmo::CameraSource>(
        [camera = camera](AppDelegate*) { return *camera; });
    gizmo.event_sink = std::make_shared<const CameraGizmo::EventSink>(
        [](const CameraGizmoEvent& e) { return std::make_unique<GizmoMessage>(e); });
    gizmo.axis_colors = {0xFF4646BEu, 0xFF509655u, 0xFFBE644Bu};
    // Lengths are in 1/256 px, so this is a radius of 8 px.
    gizmo.handle_radius = 8 * 256;
    gizmo.orthographic_on_select = true;
    // The context points at this fixture's own flags and ops, so a Fixture must stay where it was
    // built; a copy would still write into the first one.
    event.flags = &flags;
    event.flush.queue = queue;
    event.flush.layer_ops = &ops;
    gizmo.options(nullptr);
  }
  NodeContext node() { return NodeContext{event, {}, {0, 0, 100 * 256, 100 * 256}, nullptr, 0}; }
  // Copies the recorded events out and clears the queue under one write guard, so a call returns
  // just what was sent since the call before.
  std::vector<Event> sent() {
    auto guard = queue->try_write();
    std::vector<Event> out;
    for (const auto& m : **guard)
      if (const auto* g = message_as<GizmoMessage>(*m)) out.push_back(g->event);
    (*guard)->clear();
    return out;
  }
  // Phase 0 is the press, 1 a move and 3 the release. A drag step is `current` minus `previous`,
  // while the threshold is measured from `start`, so the tests set all three by hand.
  std::uint8_t pointer(std::uint8_t phase, std::uint8_t track, TrackSample start, TrackSample previous,
                       TrackSample current) {
    PointerEvent e;
    e.phase = phase;
    e.contact.track_id = track;
    e.contact.start = start;
    e.contact.previous = previous;
    e.contact.current = current;
    return gizmo.handle_pointer(node(), e);
  }
  std::uint8_t tap(float x, float y) {
    return gizmo.handle_track_event(node(), TrackEvent{TrackEventKind::TapClick, 0, 0, 1, x, y});
  }
};

model::ViewportCamera3D looking_along_minus_x() {
  model::ViewportCamera3D c;
  c.camera.position = {5, 0, 0};
  c.camera.forward = {-1, 0, 0};
  return c;
}

TEST(CameraGizmo, HandlesOfTheFrontViewAndOfA2DCamera) {
  for (bool two_d : {false, true}) {
    Fixture f;
    if (two_d) *f.camera = model::ViewportCamera2D{};
    f.gizmo.options(nullptr);
    const auto h = f.gizmo.handles(100, 100);
    // In the order +X, −X, +Y, −Y, +Z, −Z. +X lies 32 px right of the centre and +Y 32 px above
    // it, as y grows downwards; both Z handles fall on the centre and differ only in depth, where
    // the larger value is nearer.
    const float expected[6][3] = {{82, 50, 0}, {18, 50, 0}, {50, 18, 0}, {50, 82, 0}, {50, 50, 1}, {50, 50, -1}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(h[i].x, expected[i][0], 1e-4f) << i << (two_d ? " 2D" : " 3D");
      EXPECT_NEAR(h[i].y, expected[i][1], 1e-4f) << i;
      EXPECT_NEAR(h[i].depth, expected[i][2], 1e-6f) << i;
      EXPECT_EQ(h[i].axis, i / 2);
      EXPECT_EQ(h[i].positive, i % 2 == 0);
    }
  }
}

TEST(CameraGizmo, HitRadiiAreLargerForPositiveHandles) {
  Fixture f;
  // The cases step just across each edge. +X at 82 reaches 12 px, so 94 hits and 94.1 misses; −X
  // at 18 reaches 9.71 px, so 8.3 hits at 9.7 px and 8.2 misses at 9.8.
  const struct {
    float x, y;
    std::optional<std::pair<std::uint8_t, bool>> expected;
  } cases[] = {
      {94, 50, std::pair<std::uint8_t, bool>{0, true}},    // 8 + 4 px from +X
      {94.1f, 50, std::nullopt},
      {8.3f, 50, std::pair<std::uint8_t, bool>{0, false}},  // 8 × 5/7 + 4 px from −X
      {8.2f, 50, std::nullopt},
      {50, 50, std::pair<std::uint8_t, bool>{2, true}},     // +Z and −Z coincide: the nearer wins
  };
  for (const auto& c : cases) {
    const auto hit = f.gizmo.hit(c.x, c.y, 100, 100);
    ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.x;
    if (hit) {
      EXPECT_EQ(std::make_pair(hit->axis, hit->positive), *c.expected) << c.x;
    }
  }
}

TEST(CameraGizmo, ATapSelectsTheAxisAndTurnsToTheOtherSideWhenSeenEndOn) {
  // Looking along −X, screen right is −Z, so the handle at x = 18 is +Z and +X faces the viewer at
  // the centre. A tap on +X there would choose the side already in view, so −X is sent instead.
  // The fourth event field is true because the fixture sets `orthographic_on_select`.
  const struct {
    model::ViewportCamera3D camera;
    float x, y;
    Event expected;
  } cases[] = {
      {model::ViewportCamera3D{}, 50, 50, {Kind::SelectAxis, 2, false, true, 0, 0}},  // front view, centre
      {model::ViewportCamera3D{}, 82, 50, {Kind::SelectAxis, 0, true, true, 0, 0}},
      {looking_along_minus_x(), 50, 50, {Kind::SelectAxis, 0, false, true, 0, 0}},
      {looking_along_minus_x(), 18, 50, {Kind::SelectAxis, 2, true, true, 0, 0}},
  };
  for (const auto& c : cases) {
    Fixture f;
    *f.camera = c.camera;
    f.gizmo.options(nullptr);
    EXPECT_EQ(f.tap(c.x, c.y), 1);
    EXPECT_EQ(f.sent(), std::vector<Event>{c.expected}) << c.x;
  }
  Fixture f;
  EXPECT_EQ(f.tap(5, 95), 0);  // nothing there
  // A double tap is left unhandled even at the centre, where a single tap selects.
  EXPECT_EQ(f.gizmo.handle_track_event(f.node(), TrackEvent{TrackEventKind::DoubleTapClick, 0, 0, 1, 50, 50}), 0);
  EXPECT_TRUE(f.sent().empty());
}

TEST(CameraGizmo, ADragStartsPastTheThresholdAndOnlyItsOwnReleaseEndsIt) {
  Fixture f;
  const TrackSample start{10, 10, {}};
  EXPECT_EQ(f.pointer(0, 0, start, start, start), pointer_result::kClaim);
  EXPECT_EQ(f.pointer(1, 0, start, start, {12, 10, {}}), pointer_result::kHandled);
  EXPECT_TRUE(f.sent().empty());  // 2 px: under the mouse threshold
  // Now 4 px from the start. BeginDrag comes first, and the Drag sent by the same move carries
  // only its own step, 14 − 12 = 2; the 2 px before the threshold are not added.
  EXPECT_EQ(f.pointer(1, 0, start, {12, 10, {}}, {14, 10, {}}), pointer_result::kHandled);
  EXPECT_EQ(f.sent(), (std::vector<Event>{{Kind::BeginDrag, 0, false, false, 0, 0},
                                          {Kind::Drag, 0, false, false, 2, 0}}));
  // Another pointer: its moves and release leave the drag running.
  EXPECT_EQ(f.pointer(1, 1, start, start, {40, 40, {}}), pointer_result::kHandled);
  EXPECT_EQ(f.pointer(3, 1, start, start, {40, 40, {}}), pointer_result::kHandled);
  EXPECT_TRUE(f.sent().empty());
  EXPECT_TRUE(f.gizmo.interaction.dragging);
  // Steps that are zero or not finite send nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f.pointer(1, 0, start, {14, 10, {}}, {14, 10, {}});
  f.pointer(1, 0, start, {14, 10, {}}, {nan, 10, {}});
  EXPECT_TRUE(f.sent().empty());
  f.pointer(1, 0, start, {14, 10, {}}, {14, 13, {}});
  f.pointer(3, 0, start, {14, 13, {}}, {14, 13, {}});
  EXPECT_EQ(f.sent(), (std::vector<Event>{{Kind::Drag, 0, false, false, 0, 3}, {Kind::EndDrag, 0, false, false, 0, 0}}));
  EXPECT_FALSE(f.gizmo.interaction.dragging);

  PointerEvent handled_below;
  handled_below.phase = 1;
  handled_below.handled = true;
  EXPECT_EQ(f.gizmo.handle_pointer(f.node(), handled_below), pointer_result::kPass);
}

TEST(CameraGizmo, PaintsFarthestFirstAndNothingInTheRepaintPasses) {
  Fixture f;
  const Theme theme(dark_theme_record());
  Painter p(nullptr);
  p.theme = &theme;
  p.open_scope(1);
  p.node_frame = {0, 0, 100 * 256, 100 * 256};
  f.gizmo.paint(p, 1);
  f.gizmo.paint(p, 2);
  EXPECT_TRUE(p.frame.shapes.empty());
  f.gizmo.paint(p, 0);
  const auto& shapes = p.frame.shapes;
  ASSERT_EQ(shapes.size(), 9u);  // a line and a disc per positive handle, a disc per negative one
  const std::uint32_t blue = f.gizmo.axis_colors[2];
  // −Z, the farthest: a disc in the inverted text colour outlined in blue.
  EXPECT_EQ(shapes[0].type(), shape_type::kCircle);
  // The XOR flips the three colour bytes and keeps the top one, alpha.
  EXPECT_EQ(shapes[0].color_primary, theme.color(ColorRef::text(0), 0) ^ 0x00FFFFFFu);
  EXPECT_EQ(shapes[0].color_secondary, blue);
  EXPECT_EQ((shapes[0].style_geom >> 8) & 0xFF, 2u);
  // +Z, the nearest, last: its line under its disc.
  EXPECT_EQ(shapes[7].type(), shape_type::kLine);
  // Shapes 1 to 6 belong to the X and Y handles at depth 0, two for each positive handle and one
  // for each negative.
  EXPECT_EQ(shapes[8].type(), shape_type::kCircle);
  EXPECT_EQ(shapes[8].color_primary, blue);
  EXPECT_EQ((std::array<int, 4>{shapes[8].x(), shapes[8].y(), shapes[8].width(), shapes[8].height()}),
            (std::array<int, 4>{42, 42, 16, 16}));
}

TEST(CameraGizmo, FollowsItsCameraAndTheHoveredHandle) {
  Fixture f;
  f.gizmo.tick(f.node(), {});
  EXPECT_FALSE(f.flags.needs_paint);  // unchanged
  *f.camera = looking_along_minus_x();
  f.gizmo.tick(f.node(), {});
  EXPECT_TRUE(f.flags.needs_paint);
  EXPECT_FALSE(f.gizmo.view_transform.is_identity());

  *f.camera = model::ViewportCamera3D{};
  // No tick comes between the camera change and this hover. In the old view this point lies on −Z,
  // axis 2, so getting axis 0 shows that the hover reads the new camera.
  f.gizmo.handle_hover(f.node(), HoverInput{82, 50});
  EXPECT_EQ(f.gizmo.cursor_kind(), 1);
  EXPECT_EQ(f.gizmo.interaction.hovered_kind, 1);
  EXPECT_EQ(f.gizmo.interaction.hovered_axis, 0);
  f.gizmo.handle_hover(f.node(), HoverInput{5, 95});
  EXPECT_EQ(f.gizmo.cursor_kind(), 3);
  EXPECT_EQ(f.gizmo.interaction.hovered_kind, 2);

  // A rebuilt gizmo must take over the drag and its track, or it could not tell which pointer's
  // release ends the drag.
  CameraGizmo rebuilt;
  f.gizmo.interaction.dragging = true;
  f.gizmo.interaction.drag_track = 5;
  rebuilt.take_state(*f.gizmo.as_any());
  EXPECT_TRUE(rebuilt.interaction.dragging);
  EXPECT_EQ(rebuilt.interaction.drag_track, 5);
}

}  // namespace
}  // namespace orvel
