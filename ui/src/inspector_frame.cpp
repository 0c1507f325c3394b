/*
 * Wraps inspector content in a padded box with the background style, kept as a style reference or,
 * when a theme is passed, resolved against that theme at build time.
 */
#include "ui/inspector_frame.h"

#include <memory>
#include <utility>

#include "toolkit/containers.h"

namespace orvel {

namespace {

// Takes ownership of the content, which becomes the frame's single child.
Node framed(BoxStyleRef style, Node content) {
  auto frame = std::make_unique<PaddedBox>();
  frame->style = style;
  frame->padding = SizeRef{0, 0x100};
  Node node(std::move(frame));
  node.push_child(std::move(content));
  return node;
}

}  // namespace

Node frame_inspector_panel(const EditorState&, Node content) { return framed(BoxStyleRef::background(0), std::move(content)); }

Node frame_inspector_panel(const Theme& theme, Node content) {
  return framed(BoxStyleRef::of(theme.box_style(BoxStyleRef::background(0), 0)), std::move(content));
}

}  // namespace orvel
