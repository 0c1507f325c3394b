/*
 * Shows caller-supplied content in a popup layer. The content is a shared function from editor
 * state to a node, called whenever the view builds its children, so it reads the state of that
 * moment and not of the opening.
 */
#include "ui/popover.h"

#include <utility>

#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"
#include "toolkit/containers.h"
#include "toolkit/layer.h"
#include "ui/state_access.h"

namespace orvel {

std::optional<WidgetOptions> PopoverContentView::options(AppDelegate*) const { return std::nullopt; }

std::optional<std::vector<Node>> PopoverContentView::build_children(AppDelegate* app, const NodeAddress&) {
  std::vector<Node> out;
  const EditorState* editor = editor_state(app);
  // Tests the shared pointer and then the function inside it, since calling an empty std::function
  // throws. The popover is then simply childless.
  if (!editor || !builder || !*builder) return out;

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::panel_box();
  box->padding = SizeRef{0, 0x100};
  // Presses on the popover's background must not fall through to the layers below.
  box->block_pointer = true;
  Node panel(std::move(box));
  // Minimum and preferred size are equal; a width of 300 becomes 76800.
  const Size2 size{width * 256, height * 256};
  panel.min_override = size;
  panel.preferred_override = size;
  panel.push_child((*builder)(*editor));
  out.push_back(std::move(panel));
  return out;
}

FrameOutput open_popover(PopoverContent content, std::int32_t width, std::int32_t height) {
  return FrameOutput::open_layer(
      popup_layer("popover", std::make_unique<PopoverContentView>(std::move(content), width, height)));
}

PopoverContent popover_content(Node (*build)(const EditorState&)) {
  return std::make_shared<const std::function<Node(const EditorState&)>>(build);
}

}  // namespace orvel
