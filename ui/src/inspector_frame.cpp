#include "ui/inspector_frame.h"

#include <memory>
#include <utility>

#include "toolkit/containers.h"

namespace orvel {

Node frame_inspector_panel(const Theme& theme, Node content) {
  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::of(theme.box_style(BoxStyleRef::background(0), 0));
  frame->padding = SizeRef{0, 0x100};
  Node node(std::move(frame));
  node.push_child(std::move(content));
  return node;
}

}  // namespace orvel
