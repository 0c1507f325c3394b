/*
 * Builds the dialog shown while an imported scene waits for a decision. A backdrop that fills both
 * axes holds a panel with the scene's name, a close button and two choices. The three buttons send
 * messages that discard the scene, add it to the current document or create a new one from it; the
 * dialog keeps no state of its own and reads just the name from the scene.
 */
#include "ui/import_pending_dialog.h"

#include <memory>
#include <utility>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr SizeRef kOneUnit{0, 0x100};

// Direction 1, the column, also grows vertically; direction 0 grows in width alone, so the title
// and button rows claim no spare height.
Node row_or_column(std::uint8_t direction) {
  return grown(flex_box(direction, kOneUnit), 1, static_cast<std::uint8_t>(direction == 1 ? 1 : 0));
}

Node wide_label(std::string_view text, std::uint8_t style, std::uint8_t role) {
  auto label = std::make_unique<Label>(text);
  label->text_style = style;
  label->color = ColorRef::text_role(role);
  Node node(std::move(label));
  node.fill = {1, 0};
  return node;
}

Node padded(BoxStyleRef style) { return padded_box(style, kOneUnit); }

}  // namespace

Node build_import_pending_dialog(const IrScene& scene) {
  Node title = row_or_column(0);
  title.push_child(wide_label(scene.name, 3, 3));
  title.push_child(icon_button("app::close", send(AppMessage::DiscardPendingSceneImport{})));

  Node buttons = row_or_column(0);
  buttons.push_child(text_button(ui_text("import.add_to_current"), send(AppMessage::ConfirmPendingSceneImport{})));
  buttons.push_child(text_button(ui_text("import.create_new"), send(AppMessage::CreateDocumentFromPendingScene{})));

  Node content = row_or_column(1);
  content.push_child(std::move(title));
  content.push_child(wide_label(ui_text("import.scene_file"), 1, 1));
  content.push_child(std::move(buttons));

  Node panel = padded(BoxStyleRef::background(0)).with_id("import_pending_dialog_panel");
  // The same width goes into the minimum and the preferred size, so change both together.
  panel.min_override = Size2{400 * 256, 0};
  panel.preferred_override = Size2{400 * 256, 0};
  panel.align_x = 1;
  panel.align_y = 1;
  panel.push_child(std::move(content));

  Node backdrop = padded(BoxStyleRef::of(BoxStyle{0x7F000000u}));
  backdrop.fill = {1, 1};
  backdrop.push_child(std::move(panel));
  return backdrop;
}

}  // namespace orvel
