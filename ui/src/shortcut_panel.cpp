/*
 * Builds the vertical strip of touch shortcuts as a node tree from the editor state and the user
 * settings. build_shortcut_panel stacks an optional camera or tool choice, a sample button, radius
 * and flow bars, stencil buttons when the selected tool uses a stencil, then undo and redo.
 * Nothing here changes the state: the buttons carry messages that go out when they are used. The
 * sample and stencil buttons are holds with one message at the press and another at the end, so
 * the two must be given as a matching pair.
 */
#include "ui/shortcut_panel.h"

#include <utility>

#include "core/state/app_message.h"
#include "core/state/history_message.h"
#include "core/state/tool/tool_state.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/widgets.h"
#include "ui/inspector_frame.h"
#include "ui/status_bar.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

// Node sizes are fixed point with 256 steps to a pixel, so 40 px is 40 * 256 = 10240.
constexpr std::uint16_t kUnit = 0x100;

Node icon_over_label(std::string_view text, std::string_view icon_name, std::uint8_t tone, bool centred_label) {
  auto column_box = std::make_unique<FlexBox>();
  column_box->direction = 1;
  column_box->spacing = SizeRef{0, 0};
  Node column(std::move(column_box));
  auto icon = std::make_unique<Icon>(icon_name);
  icon->color = ColorRef::text(tone);
  icon->icon_style = tone;
  column.push_child(Node(std::move(icon)));
  auto label = std::make_unique<Label>(text);
  if (centred_label) label->h_align = 1;
  column.push_child(Node(std::move(label)));
  return column;
}

// Takes whole pixels and sets the minimum and the preferred size alike, so the content does not
// decide how much room the node asks for.
void fix_size(Node& node, std::int32_t w, std::int32_t h) {
  node.min_override = Size2{w * 256, h * 256};
  node.preferred_override = Size2{w * 256, h * 256};
}

Node fixed_height_spacer(std::int32_t height) {
  Node node(std::make_unique<Empty>());
  node.min_override = Size2{0, height * 256};
  node.preferred_override = Size2{0, height * 256};
  return node;
}

Node panel_separator() {
  auto line = std::make_unique<Separator>();
  line->thickness = SizeRef{256, 0};
  line->length = SizeRef{0, kUnit};
  line->extend = true;
  Node node(std::move(line));
  node.fill = {1, 0};
  return node;
}

// The clone gives the output its own message, so callers may pass a temporary, as
// build_shortcut_panel does.
FrameOutput one_message(const Message& message) { return FrameOutput::message(message.clone_box()); }

// A vertical radius or flow bar, 120 px high across the column.
Node property_bar(Node control) {
  control.min_override = Size2{0, 120 * 256};
  control.preferred_override = Size2{0, 120 * 256};
  control.fill = {1, 0};
  return control;
}

}  // namespace

// Phase 0 is the press and phase 3 the normal release; other phases are handled without a message.
// A cancelled event in a later phase ends the hold too and must emit the second message, or a
// modal started at the press would get no stop from this button. The outputs are cloned on emit
// because the same button can be held again.
std::uint8_t ShortcutPressButton::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.cancelled) {
    // The copy that follows our own claim at the press is not an end of the hold.
    if (event.phase != 0 && pre_click_output) context.emit(pre_click_output->clone());
    return pointer_result::kPass;
  }
  if (event.phase == 0) {
    if (press_output) context.emit(press_output->clone());
    // This claim is what brings back the cancelled phase 0 copy that the branch above ignores.
    return pointer_result::kClaim;
  }
  if (event.phase == 3 && pre_click_output) context.emit(pre_click_output->clone());
  return pointer_result::kHandled;
}

Node shortcut_press_button(std::string_view text, std::string_view icon_name, std::uint8_t tone,
                           const Message& press_message, const Message& release_message) {
  auto button = std::make_unique<ShortcutPressButton>();
  button->style = BoxStyleRef::overlay();
  button->padding = SizeRef{0, kUnit};
  button->press_output = one_message(press_message);
  // Despite the field's name, this goes out when the hold ends, by release or by cancellation.
  button->pre_click_output = one_message(release_message);
  Node node(std::move(button));
  Node content = icon_over_label(text, icon_name, tone, true);
  content.align_x = 1;
  content.align_y = 1;
  node.push_child(std::move(content));
  fix_size(node, 40, 40);
  return node;
}

Node shortcut_icon_button(std::string_view text, std::string_view icon_name, FrameOutput output) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->padding = SizeRef{0, kUnit};
  button->click_output = std::move(output);
  Node node(std::move(button));
  node.push_child(icon_over_label(text, icon_name, 0, false));
  // The visible text doubles as the node id, so a changed label also changes the id.
  node.with_id(text);
  fix_size(node, 40, 40);
  return node;
}

ChoiceOption<bool> shortcut_mode_option(std::string_view text, std::string_view icon_name, bool value) {
  return ChoiceOption<bool>::node(icon_over_label(text, icon_name, 1, false), value);
}

// True stands for the tool and false for the camera, matching the values given to the two options
// in build_shortcut_panel.
FrameOutput shortcut_mode_selected(bool touch_to_paint) {
  return send(AppMessage::SetTouchToPaint{touch_to_paint});
}

// Answers false when no tool is selected or the read yields no guard. The guard is tested before
// it is dereferenced and lives until the answer is computed.
bool active_tool_uses_stencil(const EditorState& state) {
  if (!state.selected_tool) return false;
  auto guard = state.selected_tool->read();
  return guard && uses_stencil((*guard)->tool);
}

std::optional<Node> build_shortcut_panel(const EditorState& state, const settings::UserSettings& settings,
                                         const Theme& theme) {
  if (!settings.interface.show_touch_shortcuts.value) return std::nullopt;
  auto column_box = std::make_unique<FlexBox>();
  column_box->direction = 1;
  column_box->spacing = SizeRef{0, kUnit};
  Node column(std::move(column_box));
  column.min_override = Size2{60 * 256, 0};
  column.preferred_override = Size2{60 * 256, 0};
  column.align_x = 1;
  column.align_y = 0;

  column.push_child(fixed_height_spacer(100));
  // Without the toggle, its separators and the 20 px spacer go too, so the sample button directly
  // follows the 100 px spacer.
  if (settings.interface.show_touch_to_paint_toggle.value) {
    column.push_child(panel_separator());
    std::vector<ChoiceOption<bool>> modes;
    modes.push_back(shortcut_mode_option(ui_text("shortcut.camera"), "tool::camera", false));
    modes.push_back(shortcut_mode_option(ui_text("shortcut.tool"), "tool::paint", true));
    Node choice = choice_buttons(std::move(modes), ChoiceBinding<bool>::callback(shortcut_mode_selected, state.touch_to_paint),
                                 1);
    column.push_child(grown(std::move(choice), 1, 0).with_id("shortcut_mode"));
    column.push_child(panel_separator());
    column.push_child(fixed_height_spacer(20));
  }
  column.push_child(shortcut_press_button(ui_text("shortcut.sample"), "tool::sample", 1,
                                          AppMessage(AppMessage::SelectToolByShortcut{0}),
                                          AppMessage(AppMessage::ReactivateTool{}))
                        .with_id("shortcut_sample"));
  column.push_child(property_bar(radius_property_control(state, true)));
  column.push_child(property_bar(flow_property_control(state.global_tool_state.flow.value, true)));
  // The separators belong to this block, so a tool without a stencil leaves no stray lines. Move
  // and rotate share one stop message and differ in the number passed at the start, 2 or 3.
  if (active_tool_uses_stencil(state)) {
    column.push_child(panel_separator());
    column.push_child(shortcut_press_button(ui_text("shortcut.move"), "app::transform_position", 0,
                                            AppMessage(AppMessage::StartInteractionModal{2}),
                                            AppMessage(AppMessage::StopInteractionModal{}))
                          .with_id("shortcut_stencil_move"));
    column.push_child(shortcut_press_button(ui_text("shortcut.rotate"), "app::transform_rotation", 0,
                                            AppMessage(AppMessage::StartInteractionModal{3}),
                                            AppMessage(AppMessage::StopInteractionModal{}))
                          .with_id("shortcut_stencil_rotate"));
    column.push_child(panel_separator());
  }

  auto history_box = std::make_unique<FlexBox>();
  history_box->direction = 1;
  history_box->spacing = SizeRef{0, kUnit};
  Node history(std::move(history_box));
  // The size is set on the box and not taken from its buttons, so it still asks for 80 px when
  // both history stacks are empty.
  history.min_override = Size2{40 * 256, 80 * 256};
  history.preferred_override = Size2{40 * 256, 80 * 256};
  history.fill = {1, 0};
  history.with_id("shortcut_history");
  // An empty stack is shown by a missing button, not by a disabled one; the same holds for redo
  // below.
  if (!state.history.undo.empty()) {
    Node undo = shortcut_icon_button(ui_text("shortcut.undo"), "app::history_undo",
                                     FrameOutput::message(std::make_unique<HistoryMessage>(HistoryMessage::Undo, 1)));
    undo.fill = {1, 1};
    history.push_child(std::move(undo));
  }
  if (!state.history.redo.empty()) {
    Node redo = shortcut_icon_button(ui_text("shortcut.redo"), "app::history_redo",
                                     FrameOutput::message(std::make_unique<HistoryMessage>(HistoryMessage::Redo, 1)));
    redo.fill = {1, 1};
    history.push_child(std::move(redo));
  }
  column.push_child(std::move(history));

  Node panel = frame_inspector_panel(theme, std::move(column));
  panel.fill = {0, 1};
  return std::move(panel).with_id("shortcut_panel");
}

}  // namespace orvel
