/*
 * Builds the popup that sums up the camera gestures of the current keymap preset and leads to two
 * settings pages. The preset is read from the shared settings and turned into a family name, from
 * which the catalogue keys of the texts are put together. camera_controls_summary uses the same
 * path to give a single line for use outside the popup.
 */
#include <memory>
#include <string>
#include <string_view>

#include "application/translation.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/widgets.h"
#include "ui/settings_modal.h"
#include "ui/status_bar.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

settings::KeymapPreset keymap_preset(const EditorState& editor) {
  if (!editor.settings) return settings::KeymapPreset::Default;
  // Settings that cannot be borrowed at this moment count as the default preset, so building the
  // interface does not fail on them.
  auto held = editor.settings->try_borrow();
  if (!held) return settings::KeymapPreset::Default;
  return (*held)->camera_control.keymap_preset.value;
}

std::string_view preset_family(settings::KeymapPreset preset) {
  switch (static_cast<std::uint8_t>(preset)) {
    case 0:
      return "default";
    case 1:
      return "maya";
    // Every value other than 0 and 1 lands here, so a further preset would show the blender texts
    // until it gets its own case.
    default:
      return "blender";
  }
}

// The maya family with "pan" gives "settings.navigation.keymap_preset_maya_summary_pan". Searching
// for a whole key will not find this use, and each family needs texts for activate, rotate, pan
// and zoom.
std::string summary_key(settings::KeymapPreset preset, std::string_view gesture) {
  return std::string("settings.navigation.keymap_preset_") + std::string(preset_family(preset)) + "_summary_" +
         std::string(gesture);
}

FrameOutput open_settings_and_close(const EditorState& editor, SettingsPageIndex page) {
  FrameOutput output = open_settings_modal(editor.settings, static_cast<std::uint64_t>(page));
  // The close is appended after whatever operations open_settings_modal has put in the output.
  output.layer_ops.push_back(LayerOp::close());
  return output;
}

}  // namespace

std::string camera_controls_summary(const EditorState& editor) {
  return application_text_or_key(summary_key(keymap_preset(editor), "activate"));
}

Node build_camera_controls_popup(const EditorState& editor) {
  const settings::KeymapPreset preset = keymap_preset(editor);
  Node lines = Node::container(1);
  static_cast<FlexBox&>(*lines.widget).spacing = SizeRef{0, 0x40};
  lines.push_child(Node(std::make_unique<Label>(ui_text_or_key("status.camera_controls"))));
  for (std::string_view gesture : {"rotate", "pan", "zoom"})
    lines.push_child(Node(std::make_unique<Label>(application_text_or_key(summary_key(preset, gesture)))));

  Node column = Node::container(1);
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, 0x100};
  column.push_child(std::move(lines));
  column.push_child(Node(std::make_unique<Empty>()));
  column.push_child(text_button(ui_text_or_key("status.navigation_settings"),
                                open_settings_and_close(editor, SettingsPageIndex::Navigation))
                        .with_id("navigation_settings_button"));
  column.push_child(
      text_button(ui_text_or_key("status.show_keymap"), open_settings_and_close(editor, SettingsPageIndex::Keymap))
          .with_id("show_keymap_button"));
  return column;
}

}  // namespace orvel
