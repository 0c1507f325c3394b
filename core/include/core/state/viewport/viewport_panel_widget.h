#pragma once
// The interface node showing one viewport panel. It keeps no rendering state: its paint step
// registers the panel's four draw events, and its input callbacks turn pointer, wheel and
// gesture input over the panel into editor messages (tool input, camera input, surface pick,
// undo and redo).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/viewport/viewport_frame_data.h"
#include "core/state/viewport/viewport_panel_hooks.h"
#include "toolkit/app_delegate.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/widget.h"

namespace orvel {

struct EditorState;

// 1, 0.5 or 0.25 by the panel view's viewport scale; 1 without a panel view.
float panel_render_scale(const EditorState& editor, std::size_t panel);

// The four draw events of a panel, in painting order: the lit scene, the UV or 3D overlays,
// the reference board, the tools' overlay shapes.
enum class PanelDraw : std::uint8_t { Scene, Overlay, ReferenceBoard, DrawList };

// One draw event's callbacks for one panel. `prepare_frame` (before any GPU work) finds the
// editor state in the application and sizes the panel; `prepare` encodes the off-screen work;
// `texture` (scene) or `render` (the others) draws in the interface pass. Nothing happens
// while the application's state is not the editor state. The draw-list event's
// `prepare_frame` also runs the editor's overlay update hook for its panel.
class ViewportPanelDraw final : public DrawEventRenderer, public FrameDrawRenderer, public DrawEventFramePreparer {
 public:
  ViewportPanelDraw(PanelDraw draw, std::size_t panel, std::shared_ptr<const ViewportRendererSource> renderer)
      : draw(draw), panel(panel), renderer_(std::move(renderer)) {}

  void prepare_frame(AppDelegate& app, const Shape& shape, float display_scale) override;
  void prepare(ResourceDatabase&, GpuResources& gpu, const webgpu::CommandEncoder& encoder, const Shape&) override;
  void render(const ResourceDatabase&, WGPURenderPassEncoder pass, std::uint32_t shape_index) override;
  WGPUBindGroup texture(const ResourceDatabase&) override;
  // What each draw reads, with the counts of the scene's and the overlay blocks' changes;
  // the reference board's images and the tools' image quads are left unkeyed.
  bool picture_key(const ResourceDatabase&, std::vector<std::byte>& key) override;
  // The tools' overlay shapes lie where their points project; the other draws fill the panel.
  std::optional<DamageRect> picture_bounds(const ResourceDatabase&) override;

  PanelDraw draw;
  std::size_t panel;

 private:
  // The widget's own source, else the one the program lent the editor.
  ViewportRenderer* renderer() const;

  std::shared_ptr<const ViewportRendererSource> renderer_;
  EditorState* editor_ = nullptr;  // of the frame being drawn
  ShapeRect rect_;
  bool light_theme_ = false;
  WGPUTextureFormat format_ = WGPUTextureFormat_Undefined;
};

class ViewportPanelWidget final : public WidgetOf<ViewportPanelWidget> {
 public:
  explicit ViewportPanelWidget(std::size_t panel, std::shared_ptr<const ViewportRendererSource> renderer = {})
      : panel_(panel), renderer_(std::move(renderer)) {}

  std::size_t panel_index() const { return panel_; }

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  // Mouse and pen: camera input (as given) then tool input (position times the render
  // scale), which the camera keeps while it navigates. Touch: tool input at full pressure when touch paints, else camera input only.
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  // The mouse moving without a button: the same as a mouse pointer event in the hover phase.
  void handle_hover(const NodeContext& context, const HoverInput& event) override;
  // Double tap picks a surface (when the tool setting allows), two- and three-finger taps
  // undo and redo one step; a tap is taken without a message.
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  // Tool input, then camera input, both at the scaled position; a touch's wheel is left alone.
  bool handle_wheel(const NodeContext& context, const WheelInput& event) override;
  // Pan and magnify gestures go to the camera as given, unscaled.
  bool handle_positioned_event(const NodeContext& context, const PositionedInput& event) override;
  std::uint8_t cursor_kind() const override { return 3; }
  // Reports the node's rectangle for the panel, when it has a panel view.
  std::uint8_t frame_hook(const NodeContext& context) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  std::size_t panel_;
  std::shared_ptr<const ViewportRendererSource> renderer_;
};

}  // namespace orvel
