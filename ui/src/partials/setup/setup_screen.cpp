/*
 * Builds the setup overlay in one of two forms: an import prompt while setup.scene is empty, and a
 * form of document choices once it holds a scene. build_setup_screen picks the form and
 * build_setup_overlay puts it in a panel on a backdrop. The nodes only report clicks: they leave
 * as AppMessage values or, for the import, as a platform request whose callback turns the chosen
 * path into a LoadSetupScene message. The form changes when the screen is built again from a
 * changed setup.
 */
#include "ui/setup_screen.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "dedadida/scene_import.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/widgets.h"
#include "ui/setup_fields.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

// The second number counts theme units in steps of 1/256, so 0x100 is one whole unit.
constexpr SizeRef kOneUnit{0, 0x100};

Node padded(BoxStyleRef style, bool block_pointer) { return padded_box(style, kOneUnit, block_pointer); }

Node text_label(std::string_view text, std::uint8_t style, std::uint8_t role, std::uint8_t h_align = 0) {
  auto label = std::make_unique<Label>(text);
  label->text_style = style;
  label->color = ColorRef::text_role(role);
  label->h_align = h_align;
  Node node(std::move(label));
  // The label takes the full width its parent offers, which gives h_align room to act.
  node.fill = {1, 0};
  return node;
}

// The scene's name filling the row with its close button at the right end.
Node scene_header(const IrScene& scene) {
  Node row = flex_box(0, kOneUnit).with_id("initial_setup_scene_info_header");
  row.fill = {1, 0};
  row.push_child(text_label(scene.name, 3, 3));
  // Once setup.scene is empty, build_setup_screen goes back to the import prompt.
  row.push_child(icon_button("app::close", send(AppMessage::ClearSetupScene{})));
  return row;
}

Node scene_facts(const IrScene& scene) {
  // A scene with 3 meshes and 2 textures fills {meshes} with "3" and {textures} with "2" in the
  // catalogue text.
  const std::string meshes = std::to_string(scene.meshes.size());
  const std::string textures = std::to_string(scene.textures.size());
  return text_label(fill_placeholders(ui_text("setup.scene_info"), {{"meshes", meshes}, {"textures", textures}}), 1,
                    1);
}

}  // namespace

// Only the first entry counts: two files give one LoadSetupScene for the first, and the second is
// dropped. An empty list or an empty first entry gives no message. The list comes by value so that
// the file can be moved into the message.
MessageList setup_scene_dialog_result_message(std::vector<std::optional<PersistentFile>> chosen) {
  MessageList out;
  if (!chosen.empty() && chosen.front()) {
    out.push_back(std::make_unique<AppMessage>(AppMessage::LoadSetupScene{std::move(*chosen.front())}));
  }
  return out;
}

PlatformRequest setup_scene_open_request() {
  OpenFilesRequest request;
  request.multiple = 0;
  // The callback captures nothing, so it stays valid however long the dialog outlives the screen
  // that opened it.
  request.callback = std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(
      [](std::vector<std::filesystem::path> paths) {
        std::vector<std::optional<PersistentFile>> files;
        files.reserve(paths.size());
        for (auto& path : paths) {
          // An empty path becomes an empty optional instead of being skipped, so a later path
          // cannot move up into the first place and be loaded in its stead.
          if (path.empty()) {
            files.emplace_back();
          } else {
            files.emplace_back(PersistentFile::file_system(std::move(path)));
          }
        }
        return setup_scene_dialog_result_message(std::move(files));
      });
  return request;
}

Node build_setup_import_screen() {
  Node top = flex_box(0, kOneUnit);
  top.fill = {1, 0};
  // The spring takes the spare width of the row and so pushes the skip button to its far end; this
  // needs the row itself to fill the width.
  Node spring(std::make_unique<Empty>());
  spring.fill = {1, 0};
  top.push_child(std::move(spring));
  top.push_child(text_button_plain(ui_text("setup.skip"), send(AppMessage::ResetDomainsToDefault{})));

  // The open request is made along with the screen and stored as the button's output, not made at
  // the click.
  Node import = icon_text_button(ui_text("setup.import_scene"), "app::import",
                                 FrameOutput::platform_request(setup_scene_open_request()))
                    .with_id("initial_setup_import_scene_button");
  import.align_x = 1;
  import.align_y = 1;
  Node middle = padded(BoxStyleRef::overlay(), false);
  middle.fill = {1, 1};
  middle.push_child(std::move(import));

  Node column = flex_box(1, SizeRef{0, 0});
  column.fill = {1, 1};
  column.push_child(std::move(top));
  column.push_child(std::move(middle));
  column.push_child(text_label(ui_text("setup.formats"), 1, 1, 1));
  // The list the scene import reads: it cannot promise less or more than the import does.
  column.push_child(text_label(scene_file_extensions_text(), 1, 1, 1));

  Node card = padded(BoxStyleRef::background(2), false).with_id("initial_setup_scene_hash_panel");
  card.fill = {1, 1};
  card.push_child(std::move(column));
  return card;
}

Node build_setup_form(const InitialDocumentSetup& setup, const IrScene& scene) {
  Node card_column = flex_box(1, kOneUnit);
  card_column.fill = {1, 0};
  card_column.push_child(scene_header(scene));
  card_column.push_child(scene_facts(scene));
  Node card = padded(BoxStyleRef::background(2), false).with_id("initial_setup_scene_hash_panel");
  card.fill = {1, 0};
  card.push_child(std::move(card_column));

  Node sections = Node::flex();
  sections.push_child(labeled_column(ui_text("setup.domains_label"), build_domain_preset_choices(setup)));
  sections.push_child(labeled_row(ui_text("setup.resolution"), build_resolution_policy_choices(setup)));
  // The button for a custom size is there only under the Custom policy; the other policies leave
  // the row out altogether.
  if (setup.resolution_policy.value == SetupResolutionPolicy::Custom) {
    sections.push_child(labeled_row("Resolution", build_custom_resolution_button(setup)));
  }
  sections.push_child(labeled_row(ui_text("setup.display_mode"), build_display_policy_choices(setup)));

  Node content = flex_box(1, kOneUnit);
  content.fill = {1, 1};
  content.push_child(std::move(card));
  content.push_child(std::move(sections));
  // SetupDocument carries no choices, so whatever handles it has to take them from the state.
  content.push_child(text_button(ui_text("setup.create_document"), send(AppMessage::SetupDocument{})));
  return content;
}

Node build_setup_overlay(Node content) {
  Node panel = padded(BoxStyleRef::background(0), true).with_id("initial_setup_inspector_panel");
  // 600 x 400 at least; the form grows the height where its sections need more, rather
  // than pushing "Create Document" out of the panel.
  panel.min_override = Size2{600 * 256, 400 * 256};
  panel.preferred_override = Size2{600 * 256, 0};
  panel.align_x = 1;
  panel.align_y = 1;
  panel.push_child(std::move(content));

  // The backdrop fills the whole area and, like the panel, is built with block_pointer set, unlike
  // the cards inside.
  Node backdrop = padded(BoxStyleRef::of(BoxStyle{0x7F000000u}), true);
  backdrop.fill = {1, 1};
  backdrop.push_child(std::move(panel));
  return backdrop;
}

Node build_setup_screen(const InitialDocumentSetup& setup) {
  // The scene is dereferenced only after the test, so build_setup_form can rely on having one.
  return build_setup_overlay(setup.scene ? build_setup_form(setup, *setup.scene) : build_setup_import_screen());
}

}  // namespace orvel
