/*
 * Lays out the export profile editor, with the texture list on the left and the inspector of the
 * selected texture on the right, and wraps it in a modal. The tree is derived from EditorState,
 * and the buttons carry messages instead of touching the profile. An empty profile shows creation
 * buttons in place of the list. The selection is only an index, so it is checked against the
 * current texture count before the inspector is built.
 */
#include <memory>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "export_common.h"
#include "toolkit/button.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/scroll_container.h"
#include "ui/app_builders.h"
#include "ui/export_screens.h"
#include "ui/state_access.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

using namespace export_ui;

// Not a catalogue key: a created texture has this name in every language.
constexpr std::string_view kNewTextureName = "New Texture";

// Shared by the empty state, the header button and the menu, so all three create a texture under
// the same name.
AppMessage create_texture() { return AppMessage::CreateExportTexture{std::string(kNewTextureName)}; }

Node empty_profile_buttons() {
  Node buttons = flex_box(1, 4 * kUnit);
  buttons.align_x = 1;
  buttons.align_y = 1;
  buttons.push_child(icon_text_button(text("export.profile.create_default"), "app::document_new",
                                      send(AppMessage::GenerateDefaultExportProfile{})));
  // This button has no icon; its text is a child node that grows with the button so it can be
  // centred across the full width.
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::surface(0);
  button->click_output = send(create_texture());
  Node manual = grown(Node(std::move(button)), 1, 0);
  Node label = grown(secondary_label(text("export.profile.manually_add")), 1, 0);
  // The cast is unchecked and relies on secondary_label producing a Label widget; with another
  // widget type this would be undefined behaviour.
  static_cast<Label&>(*label.widget).h_align = 1;
  manual.push_child(std::move(label));
  buttons.push_child(std::move(manual));

  Node frame = grown(background_wrapper(BoxStyleRef::overlay()), 1, 1);
  frame.push_child(std::move(buttons));
  return frame;
}

// Entries hold boxed messages, not the FrameOutput that buttons take. Separators keep creation,
// default generation, bulk activation and removal of everything apart.
std::vector<MenuEntry> profile_menu() {
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::message(text("export.profile.new_texture_menu"), boxed(create_texture())));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("export.profile.add_default_profile"),
                                       boxed(AppMessage::GenerateDefaultExportProfile{})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(
      MenuEntry::message(text("export.profile.set_all_active"), boxed(AppMessage::SetAllExportTexturesActive{true})));
  entries.push_back(MenuEntry::message(text("export.profile.set_all_inactive"),
                                       boxed(AppMessage::SetAllExportTexturesActive{false})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("export.profile.remove_all"), boxed(AppMessage::ClearExportProfile{})));
  return entries;
}

// Used only for a profile with at least one texture. Children are pushed from top to bottom:
// header, separator, scrolling rows, then the execute row outside the scroll container.
Node texture_list(const EditorState& state) {
  const auto& textures = state.model.export_profile.textures;
  Node section = grown(flex_box(1), 1, 1).with_id("export_textures_list_section");

  Node header = grown(flex_box(0), 1, 0);
  header.push_child(grown(secondary_label(text("export.profile.total_textures",
                                               {{"count", std::to_string(textures.size())}})),
                          1, 1));
  header.push_child(icon_button("app::document_new", send(create_texture())));
  header.push_child(grown(contextual_menu(profile_menu()), 0, 1));
  section.push_child(std::move(header));
  section.push_child(grown(Node::separator(), 1, 0));

  Node rows = grown(flex_box(1), 1, 0).with_id("export_textures_list");
  for (std::size_t i = 0; i < textures.size(); ++i) rows.push_child(export_texture_row(state, i));
  // The modal has a fixed size: a long profile scrolls so the execute row stays in view.
  Node scroll = grown(Node(std::make_unique<ScrollContainer>()), 1, 1).with_id("export_textures_list_scroll");
  scroll.push_child(std::move(rows));
  section.push_child(std::move(scroll));
  // The result is empty when no texture is active, so this row can be missing although the list
  // has entries.
  section.push_child(export_execute_row(textures, state.model.texture_sets.size()));
  return section;
}

}  // namespace

Node export_profile_editor(const EditorState& state) {
  const std::size_t count = state.model.export_profile.textures.size();
  Node left = grown(background_wrapper(BoxStyleRef::background(2)), 1, 1);
  left.push_child(count == 0 ? empty_profile_buttons() : texture_list(state));

  Node right;
  const auto& selected = state.selected_export_texture;
  // A selection can outlast its texture: index 2 with two textures left fails this test. The check
  // must come first, because export_texture_editor looks the texture up with at(), which throws
  // when out of range.
  if (selected && *selected < count) {
    right = export_texture_editor(state, *selected);
  } else {
    // A set but out-of-range selection reads as invalid, an unset one as nothing selected.
    right = label_row_node(text(selected ? "export.profile.invalid" : "export.profile.none_selected"));
  }

  Node root = grown(flex_box(0), 1, 1).with_id("export_profile_outliner");
  root.push_child(std::move(left));
  root.push_child(grown(std::move(right), 1, 1));
  return root;
}

// Without an editor state there is nothing to show, so the result is nullopt and not an empty
// frame.
std::optional<std::vector<Node>> ExportProfileEditorModal::build_children(AppDelegate* app, const NodeAddress&) {
  const EditorState* state = editor_state(app);
  if (!state) return std::nullopt;
  Node frame = background_wrapper(BoxStyleRef::background(0));
  // Minimum and preferred size get the same value, 204800 by 153600 in layout units, so the modal
  // asks for the same size whatever the profile holds.
  frame.min_override = frame.preferred_override = Size2{800 * 256, 600 * 256};
  frame.push_child(export_profile_editor(*state));
  std::vector<Node> out;
  out.push_back(std::move(frame).with_id("export_profile_editor_modal"));
  return out;
}

}  // namespace orvel
