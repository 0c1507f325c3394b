/*
 * Drives one ViewportPanelWidget through a test window and checks which messages its input sends,
 * whether positions arrive scaled, and what it paints. EditorApp hands the widget an EditorState
 * and records the rectangles the widget reports; PanelWindow stretches the widget over the window;
 * the PanelWidget fixture joins the two. A test sets state on the editor, sends an event through
 * the harness, then drains the queue and compares the payloads. Because the queue carries over
 * from one event to the next, a loop over cases has to drain it before the next case starts.
 */
#include "core/state/viewport/viewport_panel_widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using settings::ViewportScale;
using testkit::ViewHarness;

// The application as the widget sees it: the editor state behind the delegate.
class EditorApp final : public AppDelegate {
 public:
  // Both casts expose the EditorState, not the EditorApp around it, so a type lookup for the
  // editor succeeds on this delegate.
  AnyRef as_any() const override { return AnyRef::of(&editor); }
  AnyMut as_any_mut() override { return AnyMut::of(&editor); }
  void handle_message(const Message&, const InputState&, GpuContextSlot) override {}
  void write_app_name(std::string& sink) const override { sink = "test"; }
  bool request_quit(MessageList&) override { return true; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return std::make_shared<Theme>(dark_theme_record()); }
  // Reports are appended, so back() is the latest one; a test that expects no report has to clear
  // the vector first.
  void update_viewport_layout(const ViewportRecord& record, const InputState&, GpuContextSlot) override {
    viewports.push_back(record);
  }

  EditorState editor{"orv", nullptr};
  std::vector<ViewportRecord> viewports;
};

// A window holding one panel widget over its whole area.
struct PanelWindow : WidgetOf<PanelWindow> {
  std::optional<WidgetOptions> options(AppDelegate*) const override { return WidgetOptions::fallback(); }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    std::vector<Node> out;
    out.emplace_back(std::make_unique<ViewportPanelWidget>(0));
    // Filling the 400 by 200 window puts the panel's origin at the window's, so event positions
    // can be read as panel positions.
    out.back().fill = {1, 1};
    return out;
  }
};

class PanelWidget : public ::testing::Test {
 protected:
  // Panel 0 and its view state have to exist, and h.app has to be set, before the first frame,
  // because that frame already paints the widget and sizes the view state.
  PanelWidget() {
    app.editor.model.layout.panels.assign(1, model::Panel{});
    app.editor.panel_view_states.resize(1);
    h.app = &app;
    h.frame();
  }
  void scale(ViewportScale s) { app.editor.panel_view_states[0].viewport_scale = s; }

  // Takes everything queued so far and keeps the AppMessage entries as copies, since the list they
  // point into dies here. Messages of other types are dropped, so a test for those must call
  // take_messages itself.
  std::vector<AppMessage> messages() {
    const MessageList list = h.take_messages();
    std::vector<AppMessage> out;
    for (const AppMessage* m : ViewHarness::messages_of<AppMessage>(list)) out.push_back(*m);
    return out;
  }
  template <class P>
  static const P& payload(const AppMessage& m) {
    // Throws because a gtest ASSERT cannot be used in a function that returns a value; gtest
    // reports the exception as a failure of the running test, and the index tells which variant
    // arrived.
    const P* p = m.get_if<P>();
    if (!p) throw std::runtime_error("unexpected message variant " + std::to_string(m.index()));
    return *p;
  }

  // Declared before the harness, which holds a pointer to it: members are destroyed in reverse
  // order, so the harness goes first.
  EditorApp app;
  ViewHarness h{std::make_unique<PanelWindow>(), 400, 200};
};

TEST_F(PanelWidget, PointerToolInputIsScaledAndCameraInputIsNot) {
  struct Case {
    ViewportScale scale;
    float x, y;
  };
  // The factors are 1, 0.5 and 0.25: (200, 100) becomes (100, 50) at Half and (50, 25) at Quarter.
  const Case cases[] = {{ViewportScale::Full, 200, 100}, {ViewportScale::Half, 100, 50}, {ViewportScale::Quarter, 50, 25}};
  for (const Case& c : cases) {
    scale(c.scale);
    h.send(InputEvent::Pointer{200, 100, 3, 4, 0.3f, 0.5f, 1, PointerPhase::Down, PointerKind::Pen});
    const auto list = messages();
    ASSERT_EQ(list.size(), 2u);
    // A press queues the camera message first and the tool message second; hover and wheel input
    // queue them the other way round.
    const auto& tool = payload<AppMessage::ToolInput>(list[1]);
    // Only x and y are scaled. The remaining fields, such as the 3, 4 and the 0.3 pressure, have
    // to arrive unchanged.
    EXPECT_EQ(tool.sample, (InputEvent::Pointer{c.x, c.y, 3, 4, 0.3f, 0.5f, 1, PointerPhase::Down, PointerKind::Pen}));
    EXPECT_EQ(tool.panel, 0u);
    const auto& camera = payload<AppMessage::PanelCameraInput>(list[0]);
    EXPECT_EQ(camera.event, InputEvent(InputEvent::Pointer{200, 100, 3, 4, 0.3f, 0.5f, 1, PointerPhase::Down,
                                                           PointerKind::Pen}));
    h.release(200, 100, 1, PointerKind::Pen);
    (void)messages();
  }
  // The fixture has one view state, so index 1 is out of range and must yield the neutral factor
  // 1.
  EXPECT_EQ(panel_render_scale(app.editor, 1), 1.0f);  // no panel view
}

// A right or middle drag is the camera's alone; the primary button and both ends of a pen
// paint.
TEST_F(PanelWidget, OnlyThePrimaryButtonAndThePenReachTheTool) {
  struct Case {
    PointerKind kind;
    std::uint8_t index;
    bool paints;
  };
  const Case cases[] = {{PointerKind::Mouse, 0, true},
                        {PointerKind::Mouse, 1, false},
                        {PointerKind::Mouse, 2, false},
                        {PointerKind::Pen, 0, true},
                        {PointerKind::Pen, 1, true}};
  for (const Case& c : cases) {
    for (const PointerPhase phase : {PointerPhase::Down, PointerPhase::Drag, PointerPhase::Up}) {
      // The pointer goes down at 100 and continues at 160, so the later phases carry a real
      // movement of 60 pixels.
      const float x = phase == PointerPhase::Down ? 100.0f : 160.0f;
      h.send(InputEvent::Pointer{x, 80, 0, 0, 1.0f, 0, c.index, phase, c.kind});
    }
    std::size_t tool = 0, camera = 0;
    for (const AppMessage& m : messages()) {
      tool += m.get_if<AppMessage::ToolInput>() != nullptr;
      camera += m.get_if<AppMessage::PanelCameraInput>() != nullptr;
    }
    const std::string which = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(c.index);
    // The camera gets all three phases in every case, even when the tool paints; the cases differ
    // in the tool count alone, 3 or 0.
    EXPECT_EQ(camera, 3u) << which;
    EXPECT_EQ(tool, c.paints ? 3u : 0u) << which;
    h.advance_ms(1000);
  }
}

TEST_F(PanelWidget, HoverReachesTheToolScaledAndTheCameraAsGiven) {
  scale(ViewportScale::Half);
  h.hover(200, 100);
  const auto list = messages();
  ASSERT_EQ(list.size(), 2u);
  const InputEvent::Pointer hover{200, 100, 0, 0, 0, 0, 0, PointerPhase::Hover, PointerKind::Mouse};
  InputEvent::Pointer scaled = hover;
  scaled.x = 100;
  scaled.y = 50;
  EXPECT_EQ(payload<AppMessage::ToolInput>(list[0]).sample, scaled);
  EXPECT_EQ(payload<AppMessage::PanelCameraInput>(list[1]).event, InputEvent(hover));
}

TEST_F(PanelWidget, TouchPaintsOrMovesTheCameraNeverBoth) {
  scale(ViewportScale::Half);
  for (const bool paints : {true, false}) {
    app.editor.touch_to_paint = paints;
    h.send(InputEvent::Pointer{40, 20, 0, 0, 0.25f, 0, 0, PointerPhase::Down, PointerKind::Touch});
    const auto list = messages();
    ASSERT_EQ(list.size(), 1u) << paints;
    if (paints) {
      const auto& tool = payload<AppMessage::ToolInput>(list[0]);
      // A touch paints at full pressure: the 0.25 that was sent is replaced by 1, while x is
      // halved from 40 to 20 like other tool input.
      EXPECT_EQ(tool.sample.pressure, 1.0f);
      EXPECT_EQ(tool.sample.x, 20.0f);
    } else {
      const auto& camera = payload<AppMessage::PanelCameraInput>(list[0]);
      EXPECT_EQ(std::get<InputEvent::Pointer>(camera.event.value).x, 40.0f);
    }
    h.release(40, 20, 0, PointerKind::Touch);
    (void)messages();
    h.advance_ms(1000);
  }
}

TEST_F(PanelWidget, WheelSendsTheScaledPositionToToolAndCamera) {
  scale(ViewportScale::Quarter);
  h.wheel(200, 100, 0, -3);
  const auto list = messages();
  ASSERT_EQ(list.size(), 2u);
  const auto& tool = payload<AppMessage::ToolInput>(list[0]);
  EXPECT_EQ(tool.sample.x, 50.0f);
  EXPECT_EQ(tool.sample.y, 25.0f);
  const auto& wheel = std::get<InputEvent::Wheel>(payload<AppMessage::PanelCameraInput>(list[1]).event.value);
  // Unlike pointer events, a plain wheel gives the camera the scaled position as well, (50, 25)
  // for (200, 100). The -3 delta is not scaled.
  EXPECT_EQ(wheel, (InputEvent::Wheel{0, 0, -3, 50, 25}));
}

TEST_F(PanelWidget, WheelOfATouchIsLeftAloneOthersReachToolAndCamera) {
  struct Case {
    PointerKind kind;
    bool taken;
  };
  const Case cases[] = {{PointerKind::Mouse, true}, {PointerKind::Pen, true}, {PointerKind::Touch, false}};
  for (const Case& c : cases) {
    // No scale is set here, so the default factor of 1 leaves (120, 60) as sent.
    const InputOutcome outcome = h.send(InputEvent::Wheel{0, 0, 2, 120, 60, c.kind});
    const auto list = messages();
    EXPECT_EQ(outcome.handled, c.taken) << static_cast<int>(c.kind);
    if (!c.taken) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 2u) << static_cast<int>(c.kind);
    EXPECT_TRUE(list[0].get_if<AppMessage::ToolInput>());
    EXPECT_EQ(std::get<InputEvent::Wheel>(payload<AppMessage::PanelCameraInput>(list[1]).event.value),
              (InputEvent::Wheel{0, 0, 2, 120, 60, c.kind}));
  }
}

TEST_F(PanelWidget, PanAndMagnifyGesturesGoToTheCameraUnscaled) {
  scale(ViewportScale::Quarter);
  // The first field is delta_kind. Kinds 1 and 2 keep their position even at Quarter and skip the
  // tool, whereas kind 0 in the wheel tests is scaled and reaches both.
  const InputEvent::Wheel gestures[] = {{1, 4, -6, 200, 100}, {2, 0.25f, 0, 30, 180}};
  for (const InputEvent::Wheel& g : gestures) {
    const InputOutcome outcome = h.send(g);
    EXPECT_TRUE(outcome.handled);
    const auto list = messages();
    ASSERT_EQ(list.size(), 1u) << g.delta_kind;  // no tool input
    const auto& camera = payload<AppMessage::PanelCameraInput>(list[0]);
    EXPECT_EQ(camera.panel, 0u);
    EXPECT_EQ(camera.event, InputEvent(g));
  }
  // Without a delegate there is no editor to address, so the same gesture must be reported as
  // unhandled.
  h.app = nullptr;
  EXPECT_FALSE(h.send(gestures[0]).handled);
  EXPECT_TRUE(messages().empty());
}

TEST_F(PanelWidget, DoubleTapPicksOnlyWhenTheToolSettingAllows) {
  scale(ViewportScale::Half);
  app.editor.settings = std::make_shared<model::GuardedCell<settings::UserSettings>>();
  for (const bool allowed : {true, false}) {
    app.editor.settings->borrow_mut()->tool.touch_gestures_object_selection.value = allowed;
    // Two taps with 50 ms steps make one double tap, which must yield a single pick. At Half,
    // (120, 60) is picked as (60, 30).
    for (int i = 0; i < 2; ++i) {
      h.press(120, 60);
      h.advance_ms(50);
      h.release(120, 60);
      h.advance_ms(50);
    }
    std::vector<AppMessage::SelectSurfaceAtPixel> picks;
    for (const AppMessage& m : messages())
      if (const auto* p = m.get_if<AppMessage::SelectSurfaceAtPixel>()) picks.push_back(*p);
    if (allowed) {
      ASSERT_EQ(picks.size(), 1u);
      EXPECT_EQ(picks[0], (AppMessage::SelectSurfaceAtPixel{0, 60, 30}));
    } else {
      EXPECT_TRUE(picks.empty());
    }
    // Two seconds pass so that the next round's first tap does not join this round's last one.
    h.advance_ms(2000);
  }
}

TEST_F(PanelWidget, MultiFingerTapsUndoAndRedo) {
  struct Case {
    int fingers;
    std::optional<std::uint64_t> kind;
  };
  const Case cases[] = {{2, HistoryMessage::Undo}, {3, HistoryMessage::Redo}, {4, std::nullopt}};
  for (const Case& c : cases) {
    // The fingers land at x 50, 90, 130 and 170, all down before the first one lifts, so they
    // count as one gesture. Four fingers map to nothing.
    for (int f = 0; f < c.fingers; ++f) h.press(50.0f + 40 * f, 50, static_cast<std::uint8_t>(f), PointerKind::Touch);
    h.advance_ms(50);
    for (int f = 0; f < c.fingers; ++f) h.release(50.0f + 40 * f, 50, static_cast<std::uint8_t>(f), PointerKind::Touch);
    const MessageList list = h.take_messages();
    const auto history = ViewHarness::messages_of<HistoryMessage>(list);
    if (c.kind) {
      ASSERT_EQ(history.size(), 1u) << c.fingers;
      EXPECT_EQ(history[0]->kind, *c.kind);
      EXPECT_EQ(history[0]->count, 1u);
    } else {
      EXPECT_TRUE(history.empty());
    }
    h.advance_ms(2000);
  }
}

TEST_F(PanelWidget, NothingIsSentWithoutTheEditorState) {
  h.app = nullptr;
  h.press(10, 10);
  h.release(10, 10);
  h.wheel(10, 10, 0, 1);
  EXPECT_TRUE(messages().empty());
}

TEST_F(PanelWidget, PaintsFourDrawEventsAndReportsItsRectangle) {
  const PainterFrame& painted = h.layer().shapes.output;
  ASSERT_EQ(painted.draw_events.size(), 4u);
  const PanelDraw order[] = {PanelDraw::Scene, PanelDraw::Overlay, PanelDraw::ReferenceBoard, PanelDraw::DrawList};
  // The order is part of the contract, since later events paint over earlier ones; the scene alone
  // is a callback and the other three are custom shapes.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* draw = dynamic_cast<const ViewportPanelDraw*>(painted.draw_events[i].renderer.get());
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->draw, order[i]);
    EXPECT_EQ(draw->panel, 0u);
    EXPECT_EQ(painted.draw_events[i].kind, i == 0 ? DrawEvent::kCallback : DrawEvent::kCustomShape);
  }
  // The scene's update sized the panel view from the drawn rectangle.
  EXPECT_EQ(app.editor.panel_view_states[0].logical_size, (std::array<std::int32_t, 2>{400, 200}));
  EXPECT_EQ(ViewportPanelWidget(0).cursor_kind(), 3);

  h.rebuild();  // a layer reports when it paints and its shapes settle
  ASSERT_FALSE(app.viewports.empty());
  // Sizes are reported in 1/256 of a pixel: 400 by 200 becomes 102400 by 51200.
  EXPECT_EQ(app.viewports.back(), (ViewportRecord{0, 0, 400 * 256, 200 * 256, 0, 1.0f}));
  app.viewports.clear();
  app.editor.panel_view_states.clear();  // no panel view: no rectangle
  h.rebuild();
  EXPECT_TRUE(app.viewports.empty());
}

TEST_F(PanelWidget, EachFrameRebuildsThePanelOverlayThroughTheLentHook) {
  std::vector<std::size_t> updated;
  app.editor.viewport_panel_hooks.update_overlay = [&](EditorState& editor, std::size_t panel) {
    // The view already took this frame's size.
    EXPECT_EQ(editor.panel_view_states[0].overlay.borrow()->frame_size, editor.panel_view_states[0].render_size);
    updated.push_back(panel);
  };
  h.rebuild();
  // The fixture's own frame ran before the hook was set, so one rebuild leaves exactly one entry.
  EXPECT_EQ(updated, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace orvel
