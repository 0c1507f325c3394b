/*
 * Builds one row of the list of export textures, plus the popup that picks a texture set. The row
 * reads the editor state once and turns it into nodes whose clicks and menu entries send messages;
 * nothing here changes the state itself. Those messages name the texture by its position in the
 * export profile, so a row is good for the list it was built from. Exporting goes through a folder
 * picker first, and its answer comes back through a callback as messages.
 */
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "core/model/export_run.h"
#include "core/state/editor_state.h"
#include "export_common.h"
#include "toolkit/button.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/painter.h"
#include "toolkit/string_input_modal.h"
#include "ui/export_screens.h"

namespace orvel {
namespace {

using namespace export_ui;

// Fills the node with a theme style resolved when painting, so the row follows the theme
// the user chose; nothing without a theme.
class ThemeStyleFill final : public NodeHook {
 public:
  explicit ThemeStyleFill(BoxStyleRef style) : style(style) {}
  BoxStyleRef style;

  // The copy carries the style reference, not a resolved box, so a clone also follows later theme
  // changes.
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<ThemeStyleFill>(*this); }
  void paint(Painter& painter) override {
    if (!painter.theme) return;
    painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, painter.theme->box_style(style, 0));
  }
};

// The two automatic policies return a description; Override leaves the switch and prints the
// stored size, so 1024 and 512 give "1024x512".
std::string resolution_text(const model::ExportTexture& t) {
  switch (t.resolution_policy.value) {
    case model::ResultionPolicy::TextureSet:
      return text("export.texture.from_texture_set");
    case model::ResultionPolicy::LargestLayer:
      return text("export.texture.from_largest_layer");
    case model::ResultionPolicy::Override:
      break;
  }
  const model::UVec2& size = t.resolution_override.value;
  return std::to_string(size[0]) + "x" + std::to_string(size[1]);
}

// Turns the picker's optional folder into the list that export_texture_folder_messages takes: a
// chosen folder gives one element, no folder an empty list. The index is captured by value because
// the callback outlives this call.
FileCallback export_folder_callback(std::size_t index) {
  return std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(
      [index](std::optional<std::filesystem::path> folder) {
        std::vector<std::filesystem::path> folders;
        if (folder) folders.push_back(std::move(*folder));
        return export_texture_folder_messages(index, std::move(folders));
      });
}

std::vector<MenuEntry> row_menu(const model::ExportTexture& t, std::size_t i) {
  auto boxed = [](AppMessage m) -> std::unique_ptr<Message> { return std::make_unique<AppMessage>(std::move(m)); };
  std::vector<MenuEntry> entries;
  // The modal starts from the raw name format, while the folder request below uses the name made
  // by export_file_name.
  entries.push_back(MenuEntry::action(
      text("export.profile.rename"),
      string_input_modal(text("export.profile.texture_name_modal"), std::string(t.name_format.view()),
                         export_rename_callback(i))));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::action(
      text("export.profile.export_texture"),
      FrameOutput::platform_request(PickFolderRequest{export_folder_callback(i), nullptr, {export_file_name(t)}})));
  // Unlike the entry above, this sends its message straight away, with a null second field and no
  // folder picker.
  entries.push_back(MenuEntry::message(text("export.profile.share_texture"), boxed(AppMessage::ExportTexture{i, nullptr})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("export.profile.duplicate"), boxed(AppMessage::DuplicateExportTexture{i})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("export.profile.delete"), boxed(AppMessage::RemoveExportTexture{i})));
  return entries;
}

}  // namespace

std::optional<Node> export_texture_row(const EditorState& state, std::size_t i) {
  const auto& textures = state.model.export_profile.textures;
  // An index past the end yields no row instead of reading outside the list.
  if (i >= textures.size()) return std::nullopt;
  const model::ExportTexture& t = textures[i];
  const bool active = t.active.value;
  const bool selected = state.selected_export_texture == i;

  Node texts = grown(flex_box(1, kUnit / 2), 1, 0);
  texts.push_child(plain_label(t.name_format.view()));
  texts.push_child(secondary_label(resolution_text(t)));

  Node row = grown(flex_box(0), 1, 0);
  // The message carries the wanted value, fixed when the row is built, so a second click before a
  // rebuild asks for the same state again.
  row.push_child(grown(icon_button(active ? "app::show" : "app::hide", send(AppMessage::SetExportTextureActive{i, !active})),
                       0, 1));
  row.push_child(std::move(texts));
  row.push_child(grown(contextual_menu(row_menu(t, i)), 0, 1));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();  // the text-button look: a box only on hover and press
  button->click_output = send(AppMessage::SelectExportTexture{i});
  // The id follows the position, so the third texture is "export_texture_btn_2" whichever texture
  // that is.
  Node node = grown(Node(std::move(button)), 1, 0).with_id("export_texture_btn_" + std::to_string(i));
  node.push_child(std::move(row));
  // The two fills are independent: a selected texture that is inactive gets both hooks, this one
  // first.
  if (!active) node.paint_hooks.push_back(std::make_unique<ThemeStyleFill>(BoxStyleRef::surface(5)));
  if (selected) node.paint_hooks.push_back(std::make_unique<ThemeStyleFill>(BoxStyleRef::panel_box()));
  return node;
}

FrameOutput texture_set_selector(IndexPickCallback on_select) {
  return open_popup("texture_set_selector", std::make_unique<TextureSetList>(std::move(on_select)));
}

}  // namespace orvel
