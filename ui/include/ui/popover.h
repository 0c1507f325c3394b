#pragma once
// Popovers: small popup layers opened next to a control whose content is built anew from
// the editor state every frame, so it always shows the current frame's state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// Builds a popover's content; copies of a view share one closure.
using PopoverContent = std::shared_ptr<const std::function<Node(const EditorState&)>>;

// The root view of a "popover" layer: the content framed in a panel of the opener's size
// (0 on an axis leaves that length to the content).
class PopoverContentView : public WidgetOf<PopoverContentView> {
 public:
  PopoverContentView(PopoverContent content, std::int32_t width_px, std::int32_t height_px)
      : builder(std::move(content)), width(width_px), height(height_px) {}

  PopoverContent builder;
  std::int32_t width = 0;
  std::int32_t height = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  // No children when the application's state is not the editor's.
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// Opens a popup layer "popover" whose root is a PopoverContentView of the content and size.
FrameOutput open_popover(PopoverContent content, std::int32_t width, std::int32_t height);

// A popover closure from a plain builder.
PopoverContent popover_content(Node (*build)(const EditorState&));

}  // namespace orvel
