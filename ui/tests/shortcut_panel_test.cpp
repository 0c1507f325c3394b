/*
 * Checks the touch shortcut panel: which entries it contains for given settings, history and tool,
 * and which messages its controls send. The structural tests build the panel directly from an
 * editor state, user settings and a theme, and look at the children of its column. The pointer
 * tests wrap the same builder in a view harness, press, drag and release on a control, then take
 * the messages that were sent. The state is captured by reference there, so it is declared before
 * the harness and outlives it.
 */
#include "ui/shortcut_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/state/app_message.h"
#include "core/state/history_message.h"
#include "toolkit/scroll_container.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "editor_fixture.h"
#include "node_view.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Makes a history list non-empty and does nothing else: restoring yields no counterpart record and
// there is no recorder behind it.
class StubRecord final : public HistoryRecord {
 public:
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder, EditorState&) override { return nullptr; }
  const HistoryRecorder* recorder() const override { return nullptr; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return "stub"; }
};

// Switches the panel on in every case; the argument only decides whether the touch-to-paint mode
// entry is shown.
settings::UserSettings touch_settings(bool toggle) {
  settings::UserSettings s;
  s.interface.show_touch_shortcuts.value = true;
  s.interface.show_touch_to_paint_toggle.value = toggle;
  return s;
}

// The panel's entries sit in its first child, not in the panel itself. The reference is valid only
// as long as that panel is.
Node& column_of(Node& panel) { return panel.children.at(0); }

TEST(ShortcutPanel, PresenceFollowsSettingsHistoryAndStencil) {
  EditorState state = uitest::make_editor_state();
  select_tool(state, 0);
  const Theme theme(dark_theme_record());

  // With untouched settings the builder returns no panel at all, rather than an empty one.
  settings::UserSettings off;
  EXPECT_FALSE(build_shortcut_panel(state, off, theme).has_value());

  std::optional<Node> panel = build_shortcut_panel(state, touch_settings(false), theme);
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->id, node_id("shortcut_panel"));
  Node& column = column_of(*panel);
  // An empty widget takes index 0, so the real entries start at 1.
  EXPECT_NE(dynamic_cast<Empty*>(column.children.at(0).widget.get()), nullptr);
  EXPECT_EQ(column.children.at(1).id, node_id("shortcut_sample"));
  // The selected tool uses no stencil, so neither stencil entry may appear anywhere in the column.
  for (const Node& child : column.children) {
    EXPECT_NE(child.id, node_id("shortcut_stencil_move"));
    EXPECT_NE(child.id, node_id("shortcut_stencil_rotate"));
  }
  // The history group is the last entry and stays in place with its preferred size even when there
  // is nothing to undo or redo; only its buttons are missing.
  Node& history = column.children.back();
  EXPECT_EQ(history.id, node_id("shortcut_history"));
  EXPECT_TRUE(history.children.empty());
  EXPECT_EQ(history.preferred_override, (Size2{40 * 256, 80 * 256}));

  // Only the redo list gets a record, so the group must hold exactly one button.
  state.history.redo.push_back(std::make_unique<StubRecord>());
  panel = build_shortcut_panel(state, touch_settings(true), theme);
  // The assignment above replaced the old tree, so the column is looked up again; the earlier
  // references must not be used any more.
  Node& with_toggle = column_of(*panel);
  EXPECT_EQ(with_toggle.children.at(2).id, node_id("shortcut_mode"));
  Node& redo_only = with_toggle.children.back();
  ASSERT_EQ(redo_only.children.size(), 1u);
  // The button's id is made from its translated text, so the expected id goes through the same
  // lookup.
  EXPECT_EQ(redo_only.children[0].id, node_id(ui_text("shortcut.redo")));
}

TEST(ShortcutPanel, AStencilToolAddsMoveAndRotate) {
  EditorState state = uitest::make_editor_state();
  ToolState tool = make_tool_state(ToolVariant::PaintBrush);
  // A reference into the tool, usable only until the tool is moved into the preset below.
  BrushSettings& brush = tool.get<ToolVariant::PaintBrush>();
  // The test sets both the flag and an image in the stencil slot, then confirms through
  // active_tool_uses_stencil that the state really counts as using a stencil.
  brush.influence.use_stencil.value = true;
  ASSERT_TRUE(brush.slots.set_slot(AssetSlotKind::StencilInfluence, AssetEntry{"stencil.png", 1, AssetKind::GrayscaleImage}));
  state.selected_tool = make_shared_tool_preset(std::move(tool), "stencil brush");
  ASSERT_TRUE(active_tool_uses_stencil(state));

  std::optional<Node> panel = build_shortcut_panel(state, touch_settings(false), Theme(dark_theme_record()));
  ASSERT_TRUE(panel.has_value());
  std::vector<NodeId> ids;
  for (const Node& child : column_of(*panel).children) ids.push_back(child.id);
  // Gives the position of an id in the column, or ids.size() if it is absent. With six entries a
  // missing id gives 6, which the "less than size" check then rejects.
  auto at = [&ids](std::string_view id) { return std::find(ids.begin(), ids.end(), node_id(id)) - ids.begin(); };
  ASSERT_LT(at("shortcut_stencil_move"), static_cast<std::ptrdiff_t>(ids.size()));
  EXPECT_EQ(at("shortcut_stencil_rotate"), at("shortcut_stencil_move") + 1);
  Node& move = column_of(*panel).children[at("shortcut_stencil_move")];
  const auto& button = dynamic_cast<Button&>(*move.widget);
  // The press starts the modal and the output before the click stops it, so the interaction is
  // bound to holding the button.
  EXPECT_EQ(*message_as<AppMessage>(*button.press_output->messages.at(0)), AppMessage(AppMessage::StartInteractionModal{2}));
  EXPECT_EQ(*message_as<AppMessage>(*button.pre_click_output->messages.at(0)), AppMessage(AppMessage::StopInteractionModal{}));
}

TEST(ShortcutPanel, SampleHoldEndsWhereverThePointerIsReleased) {
  EditorState state = uitest::make_editor_state();
  // Inside a scroll view, whose drag would otherwise take the track from the button.
  ViewHarness kit(uitest::node_view([&state] {
                    Node scroll(std::make_unique<ScrollContainer>());
                    scroll.fill = {1, 1};
                    scroll.push_child(*build_shortcut_panel(state, touch_settings(false), Theme(dark_theme_record())));
                    return scroll;
                  }),
                  800, 300);
  const testkit::RectPx r = testkit::rect_px(*kit.find("shortcut_sample"));
  const float x = r.x + r.width / 2, y = r.y + r.height / 2;
  // Both releases are 150 px above the press point, and the second is also 400 px to the right.
  // The messages must be the same in both cases.
  for (float release_x : {x, x + 400}) {
    kit.press(x, y);
    kit.drag(release_x, y - 150);
    kit.release(release_x, y - 150);
    const MessageList received = kit.take_messages();
    const auto sent = ViewHarness::messages_of<AppMessage>(received);
    // Exactly one selection at the press and one return to the previous flow at the release; a
    // scroll that took over the pointer would leave the second one out.
    ASSERT_EQ(sent.size(), 2u) << release_x;
    EXPECT_EQ(*sent[0], AppMessage(AppMessage::SelectToolByShortcut{0}));
    EXPECT_EQ(*sent[1], AppMessage(AppMessage::ReactivateTool{}));
  }
}

// The panel's radius and flow bars are the vertical property controls, 120 px high. The radius
// bar starts its modal once a drag passes the threshold; the flow bar starts its modal at the
// press, so a tap on it sends only the start and the end.
TEST(ShortcutPanel, TheRadiusAndFlowBarsRunTheirModals) {
  EditorState state = uitest::make_editor_state();
  ViewHarness kit(uitest::node_view([&state] {
                    return *build_shortcut_panel(state, touch_settings(false), Theme(dark_theme_record()));
                  }),
                  800, 900);
  // The modal number tells the bars apart, 0 for radius and 1 for flow. Each is run once as a
  // plain tap and once with a 20 px drag upwards.
  const struct {
    const char* identity;
    std::uint8_t modal;
    float drag_up;  // px moved between press and release
    bool adjusts;
  } cases[] = {{"radius_property_control", 0, 0, false},
               {"radius_property_control", 0, 20, true},
               {"flow_property_control", 1, 0, false},
               {"flow_property_control", 1, 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.identity) + " dragged " + std::to_string(c.drag_up));
    Node* node = kit.find(c.identity);
    ASSERT_NE(node, nullptr);
    const testkit::RectPx r = testkit::rect_px(*node);
    EXPECT_EQ(r.height, 120);
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    // Drops anything still queued, so that the messages counted below belong to this press.
    kit.take_messages();
    kit.press(x, y);
    kit.advance_ms(50);
    // The drag is made in two steps, for 20 px first to y - 10 and then to y - 20, and the release
    // happens at the last point.
    if (c.drag_up > 0) {
      kit.drag(x, y - c.drag_up / 2);
      kit.drag(x, y - c.drag_up);
    }
    kit.release(x, y - c.drag_up);
    kit.frame();
    const MessageList got = kit.take_messages();
    const auto sent = ViewHarness::messages_of<AppMessage>(got);
    // A tap on the radius bar is no drag: it sends nothing.
    if (c.modal == 0 && c.drag_up == 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // Start and end are the minimum; the adjustments in between may be any number, so only their
    // presence is checked.
    ASSERT_GE(sent.size(), 2u);
    const auto* start = sent.front()->get_if<AppMessage::StartInteractionModalCentered>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->modal, c.modal);
    bool adjusted = false;
    // Looks only at the messages between the first and the last. With two messages the body never
    // runs and "adjusted" stays false, as expected for a tap on the flow bar.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i)
      adjusted |= sent[i]->get_if<AppMessage::AdjustInteractionModal>() != nullptr;
    EXPECT_EQ(adjusted, c.adjusts);
    // The interaction ends with the same message whether or not anything was adjusted.
    EXPECT_EQ(*sent.back(), AppMessage(AppMessage::CancelInteraction{}));
  }
}

TEST(ShortcutPanel, ModeSelectionSendsTouchToPaint) {
  for (bool value : {false, true}) {
    // Calls the selection handler directly for both values; the chosen one must arrive unchanged
    // in a single message.
    const FrameOutput output = shortcut_mode_selected(value);
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(*message_as<AppMessage>(*output.messages[0]), AppMessage(AppMessage::SetTouchToPaint{value}));
  }
}

}  // namespace
}  // namespace orvel
