/*
 * Checks the viewport area's node tree and the messages its controls send, for one or two panels
 * holding 3D, UV or reference-board content. The tests make their editor states with layout_state
 * and build the area, the projection menu or a small app from them. Some read widgets and their
 * prepared outputs straight from the tree, while others lay the tree out in a harness and send
 * pointer input at pixel positions. Where the effect of a message matters, the test passes its
 * payload to the editor action itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/viewport/viewport_panel_widget.h"
#include "core/state/working_state_actions.h"
#include "support/editor_state_builder.h"
#include "support/state_harness.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/icon.h"
#include "toolkit/layer.h"
#include "toolkit/split_container.h"
#include "toolkit/view_test_kit.h"
#include "ui/popover.h"
#include "ui/viewport_area.h"

namespace orvel {
namespace {

using model::PanelDistribution;
using model::ViewportSceneContent;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::widgets_in;

// Makes a state with one panel record per content, in the given order. An empty list is allowed
// and leaves the layout without records, which the menu test for a missing record uses.
EditorState layout_state(PanelDistribution distribution, std::vector<ViewportSceneContent> contents) {
  return EditorStateBuilder()
      .with([&](EditorState& s) {
        s.model.layout.distribution = distribution;
        s.model.layout.panels.clear();
        for (ViewportSceneContent content : contents) {
          model::Panel panel;
          panel.content = content;
          s.model.layout.panels.push_back(std::move(panel));
        }
        // View states run parallel to the panel records and are read by the same index, so both
        // lists need the same length.
        s.panel_view_states.resize(contents.size());
      })
      .build();
}

// The icons of a panel's buttons, in order.
std::vector<std::string> button_icons(Node& panel) {
  std::vector<std::string> out;
  for (Icon* icon : widgets_in<Icon>(panel)) out.push_back(icon->name);
  return out;
}

// Returns null when the output holds no message, more than one, or one of another type, so a null
// check covers all three. The pointer looks into the output, which therefore has to outlive it;
// callers keep a picked output in a local for that reason.
const AppMessage* only_message(const FrameOutput& output) {
  if (output.messages.size() != 1) return nullptr;
  return message_as<AppMessage>(*output.messages[0]);
}

TEST(ViewportArea, PanelsAndTheirControlsByLayoutAndContent) {
  using C = ViewportSceneContent;
  const std::string close = "inspector::viewport-close", frame = "app::camera_frame_reset",
                    projection = "app::camera_frame_object";
  struct Case {
    const char* what;
    PanelDistribution distribution;
    std::vector<C> records;
    std::vector<bool> gizmo;                       // by displayed panel
    std::vector<std::vector<std::string>> icons;   // by displayed panel
  };
  // The number of displayed panels comes from the distribution, one for Single and two for Split,
  // even when a record is missing or left over. The close button depends on the number of records
  // instead: a Single layout with two records still has it, a Split one with a single record does
  // not. The gizmo and the projection button go with 3D content, so the panel without a record
  // gets the frame button alone.
  const Case cases[] = {
      {"single, one 3D record", PanelDistribution::Single, {C::Scene3d}, {true}, {{frame, projection}}},
      {"single, two records", PanelDistribution::Single, {C::Scene3d, C::Uv2d}, {true}, {{close, frame, projection}}},
      {"split, one record", PanelDistribution::Split, {C::Scene3d}, {true, false}, {{frame, projection}, {frame}}},
      {"split, 3D and UV", PanelDistribution::Split, {C::Scene3d, C::Uv2d}, {true, false},
       {{close, frame, projection}, {close, frame}}},
      {"split, board and 3D", PanelDistribution::Split, {C::ReferenceBoard, C::Scene3d}, {false, true},
       {{close, frame}, {close, frame, projection}}},
      {"single, UV", PanelDistribution::Single, {C::Uv2d}, {false}, {{frame}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node area = build_viewport_area(layout_state(c.distribution, c.records));
    ASSERT_EQ(area.children.size(), c.icons.size());
    // The root is a split container even when a single panel is displayed.
    EXPECT_NE(dynamic_cast<SplitContainer*>(area.widget.get()), nullptr);
    for (std::size_t i = 0; i < c.icons.size(); ++i) {
      Node& panel = area.children[i];
      EXPECT_EQ(panel.id, node_id("v" + std::to_string(i)));
      auto* widget = dynamic_cast<ViewportPanelWidget*>(panel.widget.get());
      ASSERT_NE(widget, nullptr);
      EXPECT_EQ(widget->panel_index(), i);
      EXPECT_EQ(find_node(panel, "camera_gizmo") != nullptr, c.gizmo[i]) << i;
      EXPECT_EQ(widgets_in<CameraGizmo>(panel).size(), c.gizmo[i] ? 1u : 0u);
      EXPECT_EQ(button_icons(panel), c.icons[i]) << i;
    }
  }
}

TEST(ViewportArea, ButtonsEmitTheirPanelsMessages) {
  Node area = build_viewport_area(layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d,
                                                                          ViewportSceneContent::Scene3d}));
  std::vector<Button*> buttons = widgets_in<Button>(area.children[1]);
  ASSERT_EQ(buttons.size(), 3u);
  const AppMessage* close = only_message(*buttons[0]->click_output);
  const AppMessage* frame = only_message(*buttons[1]->click_output);
  ASSERT_TRUE(close && frame);
  EXPECT_EQ(*close, AppMessage(AppMessage::ClosePanel{1}));
  EXPECT_EQ(*frame, AppMessage(AppMessage::FramePanelContent{1}));
  // The third button carries a layer operation that opens the popover, so its output is checked
  // for that instead of a message.
  const FrameOutput& menu = *buttons[2]->click_output;
  ASSERT_EQ(menu.layer_ops.size(), 1u);
  const Layer& layer = *menu.layer_ops[0].layer;
  EXPECT_EQ(layer.name, "popover");
  const auto& view = dynamic_cast<const PopoverContentView&>(*layer.root_widget);
  EXPECT_EQ(view.width, 300);
  EXPECT_EQ(view.height, 0);
  // The menu the popover shows belongs to the same panel.
  Node content = (*view.builder)(layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d,
                                                                          ViewportSceneContent::Scene3d}));
  auto choices = widgets_in<ChoiceButtons<std::uint8_t>>(content);
  ASSERT_EQ(choices.size(), 1u);
  // Picks by option value, not position. The message expected below is {1, 0}: panel 1, and
  // projection 0, which is orthographic.
  const FrameOutput picked = choices[0]->binding.pick_output(0);
  const AppMessage* pick = only_message(picked);
  ASSERT_TRUE(pick);
  EXPECT_EQ(*pick, AppMessage(AppMessage::SetPanelProjection{1, 0}));
}

// A click on a corner button reaches the button only: it frames, and the panel under it
// starts no stroke. A click beside the buttons is the panel's.
TEST(ViewportArea, AClickOnACornerButtonIsNoToolInput) {
  uitest::StateHarness h(layout_state(PanelDistribution::Single, {ViewportSceneContent::Scene3d}),
                         [](const EditorState& s) { return build_viewport_area(s); }, 800, 600);
  std::vector<Node*> buttons;
  for (Node* n : h.kit.all_nodes())
    if (dynamic_cast<Button*>(n->widget.get())) buttons.push_back(n);
  // With a single record there is no close button, so the two are frame and projection, and index
  // 0 is the frame button.
  ASSERT_EQ(buttons.size(), 2u);
  const testkit::RectPx frame = testkit::rect_px(*buttons[0]);
  const auto tool_inputs = [](const MessageList& list) {
    std::size_t n = 0;
    for (const AppMessage* m : testkit::ViewHarness::messages_of<AppMessage>(list))
      n += m->get_if<AppMessage::ToolInput>() != nullptr;
    return n;
  };
  h.kit.press(frame.x + frame.width / 2, frame.y + frame.height / 2);
  h.kit.release(frame.x + frame.width / 2, frame.y + frame.height / 2);
  h.kit.frame();
  MessageList sent = h.kit.take_messages();
  EXPECT_EQ(tool_inputs(sent), 0u);
  std::size_t frames = 0;
  for (const AppMessage* m : testkit::ViewHarness::messages_of<AppMessage>(sent))
    frames += *m == AppMessage(AppMessage::FramePanelContent{0});
  EXPECT_EQ(frames, 1u);

  h.kit.press(100, 300);
  h.kit.release(100, 300);
  EXPECT_GE(tool_inputs(h.kit.take_messages()), 2u);
}

TEST(ViewportArea, CloseInASingleLayoutWithTwoRecordsChangesNothing) {
  EditorState state = layout_state(PanelDistribution::Single, {ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d});
  Node area = build_viewport_area(state);
  std::vector<Button*> buttons = widgets_in<Button>(area.children.at(0));
  ASSERT_EQ(buttons.size(), 3u);
  const AppMessage* close = only_message(*buttons[0]->click_output);
  ASSERT_TRUE(close);
  // The index comes out of the button's own message, so the button and the action are tested as a
  // pair. The single layout shows one panel, yet closing it must drop neither record.
  editor::close_panel(state, std::get<AppMessage::ClosePanel>(close->value).panel);
  EXPECT_EQ(state.model.layout.panels.size(), 2u);
  EXPECT_EQ(state.model.layout.distribution, PanelDistribution::Single);
}

TEST(ViewportArea, GizmoSitsTopRightOfTheFirstPanelAndTalksForItsSlot) {
  EditorApp app(layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d}));
  // A position other than the default keeps the camera comparison below from passing on the
  // fallback camera.
  app.editor.model.layout.panels[0].camera_3d.camera.position = {1, 2, 3};
  testkit::ViewHarness harness(std::make_unique<uitest::StateView>(build_viewport_area), 1280, 800);
  harness.app = &app;
  harness.rebuild();
  Node* v0 = harness.find("v0");
  Node* gizmo_node = harness.find("camera_gizmo");
  ASSERT_TRUE(v0 && gizmo_node);
  const testkit::RectPx panel = testkit::rect_px(*v0);
  const testkit::RectPx gizmo = testkit::rect_px(*gizmo_node);
  EXPECT_FLOAT_EQ(gizmo.width, 96.0f);
  EXPECT_FLOAT_EQ(gizmo.height, 96.0f);
  // Two spacing units, brought to pixels by the division by 256, so the expectation follows the
  // harness's spacing rather than a fixed number.
  const float padding = 2 * harness.spacing_unit / 256.0f;
  EXPECT_FLOAT_EQ(gizmo.y, panel.y + padding);
  EXPECT_GT(gizmo.x, panel.x + panel.width / 2);
  EXPECT_LT(gizmo.x + gizmo.width, panel.x + panel.width - padding);
  // The buttons' column closes the row at the panel's right edge.
  const testkit::RectPx column = testkit::rect_px(v0->children.at(0).children.at(0).children.at(1));
  EXPECT_FLOAT_EQ(column.x + column.width, panel.x + panel.width - padding);

  auto& widget = testkit::ViewHarness::widget_of<CameraGizmo>(*gizmo_node);
  EXPECT_TRUE(widget.orthographic_on_select);
  // Shifts bind tighter than the or, so this packs 190 into the lowest byte and 0xFF into the
  // highest: 0xFF4646BE.
  EXPECT_EQ(widget.axis_colors[0], 190u | 70u << 8 | 70u << 16 | 0xFFu << 24);
  const std::optional<GizmoCamera> seen = (*widget.camera_source)(&app);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(std::get<model::ViewportCamera3D>(*seen), app.editor.model.layout.panels[0].camera_3d);
  const CameraGizmoEvent event{CameraGizmoEventKind::SelectAxis, 1, true, true, 0, 0};
  std::unique_ptr<Message> sent = (*widget.event_sink)(event);
  ASSERT_TRUE(message_as<AppMessage>(*sent));
  EXPECT_EQ(*message_as<AppMessage>(*sent), AppMessage(AppMessage::PanelCameraCommand{0, event}));
}

TEST(ViewportArea, GizmoCameraFallsBackToTheDefaultCamera) {
  EditorApp app(layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d, ViewportSceneContent::Uv2d}));
  app.editor.model.layout.panels[0].camera_3d.camera.position = {1, 2, 3};
  // The expected fallback: a default camera with a perspective of 0.55850536 radians, which is 32
  // degrees.
  model::ViewportCamera3D fallback;
  fallback.camera.projection = model::ProjectionType::perspective(0.55850536f);
  EXPECT_EQ(gizmo_panel_camera(&app, 1), fallback);  // a UV panel
  EXPECT_EQ(gizmo_panel_camera(&app, 2), fallback);  // no such record
  EXPECT_EQ(gizmo_panel_camera(nullptr, 0), fallback);
  // The counter-check: a 3D record with a moved camera gives its own camera, so a function that
  // returned the fallback for every index would not pass.
  EXPECT_NE(gizmo_panel_camera(&app, 0), fallback);
}

TEST(ViewportArea, SplitContainerCarriesTheLayoutsRatio) {
  EditorState state = layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d});
  state.model.layout.split_ratio.value = 0.3f;
  state.model.layout.split_direction = model::PanelSplitDirection::Vertical;
  Node area = build_viewport_area(state);
  auto& split = dynamic_cast<SplitContainer&>(*area.widget);
  ASSERT_TRUE(split.property.has_value());
  // Changes made by dragging are addressed by id, so the container must carry the id of the
  // state's own ratio.
  EXPECT_EQ(split.property->id, state.model.layout.split_ratio.id);
  EXPECT_STREQ(std::string(split.property->id_text()).c_str(), "panel_layout.split_ratio");
  EXPECT_FLOAT_EQ(split.property->value, 0.3f);
  EXPECT_FLOAT_EQ(split.ratio, 0.3f);
  EXPECT_EQ(split.vertical, 1);
  EXPECT_EQ(split.cursor_kind(), 5);
}

// The ratios a drag of the divider in a 1000 px wide side-by-side area reports, in order
// (the phases are not told apart: the application receives copies, which all read as commits).
std::vector<float> drag_divider(PointerKind kind, std::vector<float> xs) {
  EditorApp app(layout_state(PanelDistribution::Split, {ViewportSceneContent::Scene3d, ViewportSceneContent::Scene3d}));
  testkit::ViewHarness harness(std::make_unique<uitest::StateView>(build_viewport_area), 1000, 600);
  harness.app = &app;
  harness.rebuild();
  const UniqueId id = app.editor.model.layout.split_ratio.id;
  harness.press(505, 300, 0, kind);
  for (float x : xs) harness.drag(x, 300, 0, kind);
  // xs must hold at least one position, as its last one is also where the pointer is released.
  harness.release(xs.back(), 300, 0, kind);
  std::vector<float> out;
  const MessageList messages = harness.take_messages();
  for (const PropertyMessage* m : testkit::ViewHarness::messages_of<PropertyMessage>(messages))
    if (m->id == id) out.push_back(std::any_cast<float>(m->value));
  return out;
}

TEST(ViewportArea, DividerDragStopsAtTheLimitsAndStartsPastThePointersThreshold) {
  // The first move, 5 px from the press at 505, already starts a mouse drag. Position 0 would mean
  // a ratio of about 0, and the limit holds it at 0.2.
  const std::vector<float> far = drag_divider(PointerKind::Mouse, {500, 200, 0});
  ASSERT_FALSE(far.empty());
  for (float v : far) {
    EXPECT_GE(v, 0.2f);
    EXPECT_LE(v, 0.8f);
  }
  EXPECT_FLOAT_EQ(far.back(), 0.2f);
  // Here 509 is 4 px from the press, past the mouse's 3, and 990 would come to about 0.99 without
  // the limit of 0.8.
  const std::vector<float> other_edge = drag_divider(PointerKind::Mouse, {509, 990});
  ASSERT_FALSE(other_edge.empty());
  EXPECT_FLOAT_EQ(other_edge.back(), 0.8f);

  // The press is 5 px right of the divider's centre, inside the 18 px band: moving by the
  // threshold itself is not yet a drag; one pixel more is.
  struct Case {
    PointerKind kind;
    float threshold;
  };
  // For the mouse, 502 is exactly 3 px from the press and reports nothing, while 501 is 4 px away
  // and starts the drag. The pen's pair is 499 and 498, the touch pair 495 and 494. The further
  // move to 400 makes sure a started drag has a ratio to report.
  for (const Case& c : {Case{PointerKind::Mouse, 3}, Case{PointerKind::Pen, 6}, Case{PointerKind::Touch, 10}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_TRUE(drag_divider(c.kind, {505 - c.threshold}).empty());
    EXPECT_FALSE(drag_divider(c.kind, {505 - c.threshold - 1, 400}).empty());
  }
}

TEST(ViewportArea, ProjectionMenuHighlightsTheCurrentProjectionAndItsPicksAct) {
  struct Case {
    const char* what;
    model::ProjectionType projection;
    bool axis_override;  // an axis view shows the perspective camera orthographically
    std::uint8_t pick;   // the option's value: the projection the panel must have
    // A position in the menu, not a value: perspective has value 1 and stands first, at position
    // 0.
    std::size_t highlighted;
    bool perspective_after;
    float parameter_after;  // the field of view or view size after the pick
  };
  const float fov = 0.55850536f;
  // Camera at distance 5 from the orbit origin: a 32 degree view is 2·tan(16°)·5 wide there.
  const float size = 2.0f * std::tan(fov / 2.0f) * 5.0f;
  // Switching keeps the visible width at the orbit origin. With a distance of 5, 32 degrees
  // becomes 10·tan(16°), about 2.867, and going back, 2·atan(2.867 / 10) gives 32 degrees again.
  // Picking the projection already in use leaves its parameter as it was. In an axis view the
  // highlight goes by the camera's orthographic projection, not by the perspective that the
  // override remembers.
  const Case cases[] = {
      {"perspective, pick orthographic", model::ProjectionType::perspective(fov), false, 0, 0, false, size},
      {"perspective, pick perspective", model::ProjectionType::perspective(fov), false, 1, 0, true, fov},
      {"orthographic, pick perspective", model::ProjectionType::orthographic(size), false, 1, 1, true, fov},
      {"axis view, pick orthographic", model::ProjectionType::orthographic(size), true, 0, 1, false, size},
      {"axis view, pick perspective", model::ProjectionType::orthographic(size), true, 1, 1, true, fov},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorState state = layout_state(PanelDistribution::Single, {ViewportSceneContent::Scene3d});
    state.model.layout.panels[0].camera_3d.camera.projection = c.projection;
    // The override remembers a wider perspective than the one the menu restores.
    if (c.axis_override) state.panel_view_states[0].projection_override = model::ProjectionType::perspective(1.2f);

    Node menu = build_projection_selector(state, 0);
    auto choices = widgets_in<ChoiceButtons<std::uint8_t>>(menu);
    ASSERT_EQ(choices.size(), 1u);
    ASSERT_EQ(choices[0]->choices.size(), 2u);
    EXPECT_EQ(choices[0]->choices[0].value, 1);
    EXPECT_EQ(choices[0]->choices[1].value, 0);
    EXPECT_EQ(choices[0]->selected_index(), std::optional<std::size_t>(c.highlighted));

    const FrameOutput picked = choices[0]->binding.pick_output(c.pick);
    const AppMessage* message = only_message(picked);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, AppMessage(AppMessage::SetPanelProjection{0, c.pick}));
    editor::set_panel_projection(state, 0, std::get<AppMessage::SetPanelProjection>(message->value).projection);
    const model::ProjectionType& after = state.model.layout.panels[0].camera_3d.camera.projection;
    EXPECT_EQ(after.is_perspective(), c.perspective_after);
    EXPECT_NEAR(after.parameter(), c.parameter_after, 1e-5f);
    // Either pick also ends the override, so nothing is left that would bring the remembered 1.2
    // back.
    EXPECT_FALSE(state.panel_view_states[0].projection_override.has_value());
  }
}

TEST(ViewportArea, ProjectionMenuWithoutARecordHighlightsPerspective) {
  // Index 3 has no record in an empty layout. The menu still gets built and marks perspective, in
  // line with the gizmo's perspective fallback camera.
  Node menu = build_projection_selector(layout_state(PanelDistribution::Single, {}), 3);
  auto choices = widgets_in<ChoiceButtons<std::uint8_t>>(menu);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0]->selected_index(), std::optional<std::size_t>(0));
  EXPECT_EQ(choices[0]->choices[0].label.text(), std::optional<std::string_view>("Perspective"));
}

}  // namespace
}  // namespace orvel
