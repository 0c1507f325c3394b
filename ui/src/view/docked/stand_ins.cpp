/*
 * Builds minimal nodes from two helpers, one setting a node's growth and the other making a
 * centred label that fills its space. Neither public function reads the state it is given, so
 * editor changes do not alter their result.
 */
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

}  // namespace

Node viewport_area(const EditorState&) { return grown(Node(std::make_unique<Empty>()), 1, 1).with_id("v0"); }

Node asset_browser(const EditorState&) { return centred_label(ui_text_or_key("view.assets_browser")); }

}  // namespace orvel::stand_in
