#pragma once
// What the running program lends the viewport panels' draw events: the renderer, which the
// program's GPU side owns, and the per-frame overlay update, which lives in a library built
// over the core.

#include <cstddef>
#include <functional>
#include <memory>

namespace orvel {

struct EditorState;
struct ViewportRenderer;

// Where a panel's draw events find the viewport renderer; null until the GPU side made one.
using ViewportRendererSource = std::function<ViewportRenderer*()>;

struct ViewportPanelHooks {
  // Used by the panel widgets that were built without a renderer source of their own.
  std::shared_ptr<const ViewportRendererSource> renderer;
  // Rebuilds one panel's overlay shapes for this frame (modal indicator or tool overlays),
  // after its view took the frame's camera and size. Without it the shapes stay as they are.
  std::function<void(EditorState&, std::size_t panel)> update_overlay;
};

}  // namespace orvel
