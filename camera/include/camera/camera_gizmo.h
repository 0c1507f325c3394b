#pragma once
// The axis compass in the corner of a 3D viewport panel: the world axes as the panel's camera
// sees them, a round handle at each end. A tap on a handle turns the view to that axis; a drag
// anywhere on it orbits. It owns no camera: it reads the panel camera through its source and
// reports what the user did as CameraGizmoEvents through its sink. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "camera/camera_gizmo_event.h"
#include "camera/camera_records.h"
#include "mathlib/vec.h"
#include "toolkit/widget.h"

namespace orvel {

// The panel camera the compass follows.
using GizmoCamera = std::variant<model::ViewportCamera3D, model::ViewportCamera2D>;

// One handle of the compass: node-local position (px), depth (larger is nearer the viewer),
// its axis (0 X, 1 Y, 2 Z) and sign.
struct GizmoHandle {
  float x = 0;
  float y = 0;
  float depth = 0;
  std::uint8_t axis = 0;
  bool positive = true;
};

class CameraGizmo : public WidgetOf<CameraGizmo> {
 public:
  // Kept across rebuilds.
  struct Interaction {
    bool dragging = false;
    std::uint8_t drag_track = 0;
    std::uint8_t hovered_kind = 2;  // 0 negative handle, 1 positive handle, 2 none
    std::uint8_t hovered_axis = 0;  // 0 X, 1 Y, 2 Z
  };
  using CameraSource = std::function<std::optional<GizmoCamera>(AppDelegate*)>;
  using EventSink = std::function<std::unique_ptr<Message>(const CameraGizmoEvent&)>;

  // Camera-to-world of the panel camera, refreshed from the source (the cache is refreshed
  // while options are read too, hence mutable).
  mutable Mat4 view_transform = Mat4::identity();
  std::shared_ptr<const CameraSource> camera_source;
  std::shared_ptr<const EventSink> event_sink;
  std::array<std::uint32_t, 3> axis_colors{};  // RGBA, red lowest; alpha ignored
  std::int32_t line_width = 512;               // 1/256 px
  std::int32_t handle_radius = 2048;           // 1/256 px
  Interaction interaction;
  bool orthographic_on_select = false;

  // The six handles of a w × h px node, in the fixed order +X, −X, +Y, −Y, +Z, −Z.
  std::array<GizmoHandle, 6> handles(float w, float h) const;
  // The nearest handle within its hit radius of (x, y), earlier ones winning ties.
  std::optional<GizmoHandle> hit(float x, float y, float w, float h) const;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&interaction); }
  void take_state(AnyMut previous) override;
  void tick(const NodeContext& context, Duration elapsed) override;
  void handle_hover(const NodeContext& context, const HoverInput& event) override;
  std::uint8_t cursor_kind() const override { return interaction.hovered_kind != 2 ? 1 : 3; }
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;

 private:
  // Refreshes the cached transform; true when it changed.
  bool refresh(AppDelegate* app) const;
  void send(const NodeContext& context, const CameraGizmoEvent& event) const;
};

}  // namespace orvel
