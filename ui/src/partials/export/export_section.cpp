/*
 * Builds the export section of the document view and the actions that run a whole export. The
 * export button asks the platform for a folder, and the callback given with that request turns the
 * answer into an ExportAllTextures message. The share button sends the same message with a null
 * folder. The execute row also serves the profile editor, which this section opens as a modal.
 */
#include <filesystem>
#include <memory>
#include <utility>

#include "core/model/export_run.h"
#include "core/state/editor_state.h"
#include "export_common.h"
#include "toolkit/button.h"
#include "ui/export_screens.h"

namespace orvel {
namespace {

using namespace export_ui;

// An icon button with its label that shares a row's width with its neighbours.
Node wide_icon_text_button(std::string_view label, std::string_view icon, FrameOutput output) {
  // The translated label doubles as the node id, so buttons side by side need different labels to
  // have different ids.
  return grown(icon_text_button(label, icon, std::move(output)), 1, 0).with_id(label);
}

FileCallback export_all_folder_callback() {
  return std::make_shared<std::function<MessageList(std::optional<std::filesystem::path>)>>(
      [](std::optional<std::filesystem::path> folder) {
        std::vector<std::filesystem::path> folders;
        // If no folder comes back, the vector stays empty and so does the message list, which
        // means no export starts.
        if (folder) folders.push_back(std::move(*folder));
        return export_all_folder_messages(std::move(folders));
      });
}

}  // namespace

// Each message carries a non-null path; a null one in the same message type is what the share
// button sends.
MessageList export_all_folder_messages(std::vector<std::filesystem::path> folders) {
  MessageList out;
  out.reserve(folders.size());
  for (std::filesystem::path& folder : folders)
    out.push_back(std::make_unique<AppMessage>(
        AppMessage::ExportAllTextures{std::make_shared<const std::filesystem::path>(std::move(folder))}));
  return out;
}

// Returns nullopt when no texture is active, so callers show no export or share button at all.
// With two of three textures active, both labels receive a count of 2.
std::optional<Node> export_execute_row(std::span<const model::ExportTexture> textures, std::size_t texture_set_count) {
  std::size_t active = 0;
  for (const model::ExportTexture& t : textures) active += t.active.value ? 1 : 0;
  if (active == 0) return std::nullopt;
  const std::string count = std::to_string(active);
  std::vector<std::string> writes;
  // Entries without a file name are skipped, so the list handed to the folder request can be
  // shorter than the one returned here. The reference is non-const so the names can be moved out.
  for (std::optional<std::string>& file : export_run_file_names(textures, texture_set_count)) {
    if (file) writes.push_back(std::move(*file));
  }
  Node row = grown(flex_box(0), 1, 0);
  row.push_child(wide_icon_text_button(
      text("export.execute.export_all", {{"count", count}}), "app::export",
      FrameOutput::platform_request(PickFolderRequest{export_all_folder_callback(), nullptr, std::move(writes)})));
  row.push_child(wide_icon_text_button(text("export.execute.share_all", {{"count", count}}), "app::share",
                                       send(AppMessage::ExportAllTextures{nullptr})));
  return row;
}

FrameOutput open_export_profile_editor() {
  // The layer starts as an ordinary popup and is then adjusted, which has to happen before it is
  // moved into the output.
  Layer layer = popup_layer("export_profile_editor_modal", std::make_unique<ExportProfileEditorModal>());
  layer.placement = 1;
  layer.input_policy = InputPolicy::kPopup;  // as the settings modal: a press on the backdrop closes it
  layer.backdrop = 0x66000000u;
  return FrameOutput::open_layer(std::move(layer));
}

Node export_section(const EditorState& state) {
  Node column = grown(flex_box(1), 1, 0);
  // This button is present even when the execute row is empty, since the editor is where textures
  // are created and activated.
  column.push_child(text_button(text("document.export.configure"), open_export_profile_editor()));
  column.push_child(export_execute_row(state.model.export_profile.textures, state.model.texture_sets.size()));
  return labeled_section(text("document.export.section"), std::nullopt, std::move(column)).with_id("export");
}

}  // namespace orvel
