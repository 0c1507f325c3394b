/*
 * Checks the radius and flow controls and the popup that holds them, by building their nodes from
 * a prepared editor state and reading the messages they produce. The drag and tap cases go through
 * a Shown harness, which feeds pointer events to a live view and collects what it sends. The other
 * cases take a widget out of the node tree and call its binding or read its prepared output
 * directly. The stencil button case goes one step further and passes the messages to
 * apply_editor_action to check the resulting state. Message kinds are compared as variant indices,
 * so the numbers depend on the order of the alternatives in AppMessage.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/tool/tool_state.h"
#include "support/editor_state_builder.h"
#include "toolkit/drag_property.h"
#include "toolkit/keypad.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "ui/status_bar.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::StateView;

// Gives null for a message that is not an AppMessage, which lets kinds and adjustments skip
// toolkit messages.
const AppMessage* app_message(const Message& message) { return message_as<AppMessage>(message); }

// A harness showing one view of an editor state.
struct Shown {
  // The harness keeps a pointer to this member, so a Shown must stay where it was built; a copy or
  // move would leave the pointer at the old object.
  EditorApp app;
  testkit::ViewHarness harness;

  Shown(EditorState state, std::function<Node(const EditorState&)> view)
      : app(std::move(state)), harness(std::make_unique<StateView>(std::move(view)), 600, 400) {
    harness.app = &app;
    // The first build ran before the application was there.
    harness.rebuild();
  }
};

// The node's message kinds in order (the variant index of each application message).
std::vector<std::size_t> kinds(const MessageList& list) {
  std::vector<std::size_t> out;
  for (const auto& m : list)
    if (const AppMessage* a = app_message(*m)) out.push_back(a->index());
  return out;
}

// Collects the adjustment amounts in sending order. Each amount is a total since the drag began,
// not a step: 100 px dragged in four moves ends at 50, not at 12.5, so back() tells where the
// modal was left.
std::vector<float> adjustments(const MessageList& list) {
  std::vector<float> out;
  for (const auto& m : list)
    if (const AppMessage* a = app_message(*m))
      if (const auto* adjust = a->get_if<AppMessage::AdjustInteractionModal>()) out.push_back(adjust->amount);
  return out;
}

// The mode selects one of three radius slots, and the control must start from that slot, so mode 1
// gives 4.0. The slots hold different values so that reading the wrong one fails.
TEST(RadiusControl, StartsFromTheSlotOfTheRadiusMode) {
  for (std::uint8_t mode : {0, 1, 2}) {
    EditorStateBuilder builder;
    builder.radius({0.25f, 4.0f, 9.5f}, mode);
    Node node = radius_property_control(builder.state(), true);
    EXPECT_EQ(node.id, node_id("radius_property_control"));
    // The cast to a reference throws when the widget has another type, so the checks below cannot
    // run on the wrong object.
    auto& control = dynamic_cast<FloatDragProperty&>(*node.widget);
    EXPECT_FLOAT_EQ(control.property.value, (std::array{0.25f, 4.0f, 9.5f})[mode]);
    EXPECT_TRUE(control.vertical);
    EXPECT_FALSE(control.keypad_on_double_tap);
    EXPECT_EQ(control.property.max.get(), 500.0f);
    // Dragged down as far as it goes, the radius stays above zero.
    ASSERT_TRUE(control.property.min.get().has_value());
    EXPECT_GT(*control.property.min.get(), 0.0f);
  }
}

TEST(RadiusControl, DragDrivesTheRadiusModalAndStopsAt500) {
  struct Case {
    float start;
    float travel_px;
    // From 499.5 only 0.5 is left below the maximum, so the second case ends at 0.5 * 50 = 25,
    // although 200 px of free travel would give 100.
    float last_adjustment;
  };
  // 100 px right is a value of r + 1, which moves the modal pointer 50 px; past 500 the
  // value, and so the adjustment, stops growing.
  for (const Case c : {Case{3.0f, 100.0f, 50.0f}, Case{499.5f, 200.0f, 25.0f}}) {
    EditorStateBuilder builder;
    builder.radius({c.start, 0.1f, 0.1f}, 0);
    Shown shown(builder.build(), [](const EditorState& e) {
      Node node = radius_property_control(e, false);
      node.fill = {1, 0};
      return node;
    });
    const testkit::RectPx rect = testkit::rect_px(*shown.harness.find("radius_property_control"));
    const float x = rect.x + 10, y = rect.y + rect.height / 2;
    shown.harness.press(x, y);
    // Both travels are multiples of 25, so the last step lands exactly on travel_px and the
    // release at the same x adds no movement. The frame after each step lets the control handle
    // that move before the next one.
    for (float step = 25; step <= c.travel_px; step += 25) {
      shown.harness.advance_ms(16);
      shown.harness.drag(x + step, y);
      shown.harness.frame();
    }
    shown.harness.release(x + c.travel_px, y);
    shown.harness.frame();
    const MessageList messages = shown.harness.take_messages();
    const std::vector<std::size_t> k = kinds(messages);
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(k.front(), 7u);  // StartInteractionModalCentered
    EXPECT_EQ(k.back(), 9u);   // CancelInteraction
    // Unlike kinds, this reads the unfiltered list, so the start must be the first message of any
    // type. Modal 0 is the radius one.
    EXPECT_EQ(app_message(*messages.front())->get_if<AppMessage::StartInteractionModalCentered>()->modal, 0);
    const std::vector<float> adjust = adjustments(messages);
    // Calling back() on an empty vector is undefined, so the test must stop here if the drag sent
    // no adjustment.
    ASSERT_FALSE(adjust.empty());
    EXPECT_NEAR(adjust.back(), c.last_adjustment, 1e-3f);
  }
}

// The press lands 1 px from the left edge while the flow is 0.5. A slider that jumped to the
// pointer would send an adjustment, and the exact list {7, 9} rules that out.
TEST(FlowControl, TapSendsOnlyStartAndCancelAndDragsMeasureFromTheBuiltFlow) {
  EditorStateBuilder builder;
  builder.flow(0.5f);
  Shown shown(builder.build(), [](const EditorState& e) {
    Node node = flow_property_control(e.global_tool_state.flow.value, false);
    node.fill = {1, 0};
    return node;
  });
  Node* node = shown.harness.find("flow_property_control");
  ASSERT_NE(node, nullptr);
  const testkit::RectPx rect = testkit::rect_px(*node);
  shown.harness.press(rect.x + 1, rect.y + rect.height / 2);
  shown.harness.advance_ms(50);
  shown.harness.release(rect.x + 1, rect.y + rect.height / 2);
  shown.harness.frame();
  const MessageList tap = shown.harness.take_messages();
  EXPECT_EQ(kinds(tap), (std::vector<std::size_t>{7, 9}));
  // The flow control drives modal 1, where the radius control drives modal 0.
  EXPECT_EQ(app_message(*tap.front())->get_if<AppMessage::StartInteractionModalCentered>()->modal, 1);

  // The change callback alone: the whole 0–1 range is 200 px of modal travel.
  node = shown.harness.find("flow_property_control");  // the frames rebuilt the tree
  ASSERT_NE(node, nullptr);
  auto& slider = dynamic_cast<PropertySlider&>(*node->widget);
  // The change is made on a copy, so the slider keeps the built value of 0.5 to measure from:
  // (0.75 - 0.5) * 200 = 50.
  Property<float> moved = slider.property;
  moved.value = 0.75f;
  const auto change = (*slider.binding.on_change)(moved);
  EXPECT_FLOAT_EQ(app_message(*change)->get_if<AppMessage::AdjustInteractionModal>()->amount, 50.0f);
}

// Mode 2 makes the third slot, 3.0, the value the keypad opens with. The other slots hold 0.1, so
// taking the wrong one would show.
TEST(ExactRadius, KeypadCommitsTheTypedRadiusWithinBoundsAndRefusesNonPositive) {
  EditorStateBuilder builder;
  builder.radius({0.1f, 0.1f, 3.0f}, 2);
  Node popup = build_radius_flow_popup(builder.state());
  Node* exact = find_node(popup, "status.exact");
  ASSERT_NE(exact, nullptr);
  // The prepared output already holds the layer that a click would open, so the keypad can be
  // examined without putting it on screen.
  const FrameOutput& open = dynamic_cast<PreparedOutputSource&>(*exact->widget).prepared_output();
  ASSERT_EQ(open.layer_ops.size(), 1u);
  EXPECT_EQ(open.layer_ops[0].layer->name, "keypad");
  const auto& keypad = dynamic_cast<const NumericKeypad<float>&>(*open.layer_ops[0].layer->root_widget);
  EXPECT_TRUE(keypad.decimal);
  EXPECT_FLOAT_EQ(keypad.property.value, 3.0f);

  // Text above the maximum is held to it, so "600" commits 500. Empty text commits the value the
  // keypad opened with, 3.0. Zero and negative numbers give a null message, whether written "0",
  // "0.0" or "-5".
  struct Case {
    const char* text;
    std::optional<float> radius;  // none: no message
  };
  for (const Case c : {Case{"12.5", 12.5f}, Case{"600", 500.0f}, Case{"", 3.0f}, Case{"0", std::nullopt},
                       Case{"-5", std::nullopt}, Case{"0.0", std::nullopt}}) {
    // Each case types into its own copy, so no text carries over from the case before and the
    // popup's keypad stays unchanged.
    NumericKeypad<float> typed = keypad;
    typed.text = c.text;
    Property<float> committed = typed.property;
    committed.value = typed.value_to_commit();
    const auto message = (*typed.binding.on_commit)(committed);
    if (!c.radius) {
      EXPECT_EQ(message, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(message, nullptr) << c.text;
    EXPECT_FLOAT_EQ(app_message(*message)->get_if<AppMessage::SetBrushRadius>()->radius, *c.radius) << c.text;
  }
}

// The popup has two rows both without a tool and with a brush that lacks a stencil; a filled
// stencil slot adds the third.
TEST(RadiusFlowPopup, TwoRowsWithoutAStencilAndTheStencilSectionWithOne) {
  // Returns the variant index of the single message a button sends. A missing button gives 999,
  // which matches none of the expected indices, so the comparison fails without touching a null
  // node.
  const auto sent = [](Node& popup, std::string_view id) {
    Node* button = find_node(popup, id);
    EXPECT_NE(button, nullptr) << id;
    if (!button) return std::size_t{999};
    const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*button->widget).prepared_output();
    EXPECT_EQ(out.messages.size(), 1u);
    EXPECT_TRUE(out.layer_ops.empty()) << "the popover stays open";
    return app_message(*out.messages.at(0))->index();
  };

  // Both tools are the same variant, so the filled slot alone accounts for the extra row.
  ToolState plain = make_tool_state(ToolVariant::PaintBrush);
  ToolState stencil = make_tool_state(ToolVariant::PaintBrush);
  asset_slots(stencil)->set_slot(AssetSlotKind::StencilInfluence, AssetEntry{"s"});
  struct Case {
    SharedToolPreset tool;
    std::size_t rows;
  };
  for (const Case& c : {Case{nullptr, 2}, Case{make_shared_tool_preset(std::move(plain), {}), 2},
                        Case{make_shared_tool_preset(std::move(stencil), {}), 3}}) {
    EditorStateBuilder builder;
    builder.radius({0.1f, 0.1f, 0.1f}, 1).tool(c.tool);
    Node popup = build_radius_flow_popup(builder.state());
    EXPECT_EQ(popup.children.size(), c.rows);
    EXPECT_EQ(sent(popup, "status.reset"), 21u);  // ResetBrushRadius, whatever the radius mode
    if (c.rows < 3) continue;
    EXPECT_EQ(sent(popup, "status.stencil.reset_position"), 115u);
    EXPECT_EQ(sent(popup, "status.stencil.reset_rotation"), 116u);
    EXPECT_EQ(sent(popup, "status.stencil.reset_scale"), 117u);
    Node* opacity = find_node(popup, "stencil_opacity_slider");
    ASSERT_NE(opacity, nullptr);
    // Matching ids show that the slider edits the state's own stencil opacity property.
    EXPECT_EQ(dynamic_cast<PropertySlider&>(*opacity->widget).property.id,
              builder.state().global_tool_state.stencil_opacity.id);
  }
}

// Runs all three buttons' messages through the dispatcher on one state. Every starting value
// differs from its reset value, so a button that does nothing, or that reaches only one of the two
// panels, is noticed.
TEST(RadiusFlowPopup, StencilButtonsResetEveryPanelsStencilView) {
  ToolState stencil = make_tool_state(ToolVariant::PaintBrush);
  asset_slots(stencil)->set_slot(AssetSlotKind::StencilInfluence, AssetEntry{"s"});
  EditorStateBuilder builder;
  builder.tool(make_shared_tool_preset(std::move(stencil), {})).with([](EditorState& e) {
    e.panel_view_states.resize(2);
    for (PanelViewState& view : e.panel_view_states) {
      view.view_offset = {4.0f, -2.0f};
      view.view_rotation = 1.5f;
      view.view_zoom = 1.0f;
    }
  });
  EditorState& editor = builder.state();
  // The popup is built once, before any action, so the later messages come from a tree older than
  // the state they are applied to.
  Node popup = build_radius_flow_popup(editor);
  for (const char* id : {"status.stencil.reset_position", "status.stencil.reset_rotation", "status.stencil.reset_scale"}) {
    Node* button = find_node(popup, id);
    ASSERT_NE(button, nullptr) << id;
    const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*button->widget).prepared_output();
    apply_editor_action(editor, *app_message(*out.messages.at(0)), nullptr, EditorFrameServices{});
  }
  for (const PanelViewState& view : editor.panel_view_states) {
    EXPECT_EQ(view.view_offset.x, 0.0f);
    EXPECT_EQ(view.view_offset.y, 0.0f);
    EXPECT_EQ(view.view_rotation, 0.0f);
    EXPECT_EQ(view.view_zoom, 200.0f);  // the stencil's full scale, not 1
  }
}

}  // namespace
}  // namespace orvel
