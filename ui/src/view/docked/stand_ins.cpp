#include "stand_ins.h"

#include <memory>
#include <utility>

#include "application/translation.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/widgets.h"

namespace orvel::stand_in {
namespace {

Node grown(Node node, std::uint8_t x, std::uint8_t y) {
  node.fill = {x, y};
  return node;
}

Node centred_label(std::string_view text) {
  auto label = std::make_unique<Label>(text);
  label->h_align = 1;
  return grown(Node(std::move(label)), 1, 1);
}

// A blocking half-black backdrop over the whole window holding a centred panel.
Node backdrop_with_panel(Node content, std::int32_t width, std::int32_t height, std::string_view panel_id) {
  auto panel_box = std::make_unique<PaddedBox>();
  panel_box->style = BoxStyleRef::background(0);
  panel_box->block_pointer = true;
  Node panel(std::move(panel_box));
  panel.min_override = panel.preferred_override = Size2{width * 256, height * 256};
  panel.align_x = panel.align_y = 1;
  panel.push_child(std::move(content));
  if (!panel_id.empty()) panel.with_id(panel_id);

  auto backdrop_box = std::make_unique<PaddedBox>();
  backdrop_box->style = BoxStyleRef::of(BoxStyle{0x7F000000u, 0, 0, 0, 0, 0});
  backdrop_box->block_pointer = true;
  Node backdrop = grown(Node(std::move(backdrop_box)), 1, 1);
  backdrop.push_child(std::move(panel));
  return backdrop;
}

}  // namespace

Node viewport_area(const EditorState&) { return grown(Node(std::make_unique<Empty>()), 1, 1).with_id("v0"); }

Node asset_browser(const EditorState&) { return centred_label(ui_text_or_key("view.assets_browser")); }

Node setup_screen(const InitialDocumentSetup& setup) {
  const std::string title = setup.scene ? setup.scene->name : ui_text_or_key("setup.import_scene");
  return backdrop_with_panel(centred_label(title), 600, 400, "initial_setup_inspector_panel");
}

Node import_pending_dialog(const IrScene& scene) {
  return backdrop_with_panel(centred_label(scene.name), 400, 0, "");
}

}  // namespace orvel::stand_in
