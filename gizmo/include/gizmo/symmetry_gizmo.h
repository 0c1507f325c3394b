#pragma once
// The transform gizmo as the symmetry origin tool drives it: the handle groups, their look in
// pixels and the drag that runs between a press and its release. Main thread.

#include <array>
#include <cstdint>
#include <optional>

#include "core/state/tool/symmetry_origin.h"
#include "gizmo/transform_gizmo.h"

namespace orvel {

// Sizes are logical pixels from the gizmo's origin.
struct SymmetryGizmoStyle {
  // Scale group: the corner knob (uniform scale) and one square per axis end.
  float corner_distance = 40.0f;
  float corner_hit_radius = 10.0f;
  float square_distance = 115.0f;
  float square_hit_radius = 10.0f;
  // Translate group: the centre (view-plane move) and one line per axis.
  float centre_hit_radius = 10.0f;
  float line_start = 20.0f;
  float line_end = 100.0f;
  // Rotate group: one ring per axis and the view ring.
  float ring_radius = 75.0f;
  float view_ring_radius = 130.0f;
};

class TransformSymmetryGizmo final : public SymmetryGizmo {
 public:
  enum class Handle : std::uint8_t {
    None,
    UniformScale,
    AxisScale,
    ViewMove,
    AxisMove,
    AxisRotate,
    ViewRotate,
  };

  SymmetryGizmoStyle style;
  bool scale_enabled = true;
  bool translate_enabled = true;
  bool rotate_enabled = true;
  bool allow_negative_scale = false;
  // Snapping increments; none (or 0) moves freely.
  std::optional<float> translation_step;
  std::optional<float> rotation_step;  // radians
  std::optional<float> scale_step;

  bool begin_drag(const SymmetryGizmoView& view, const Mat4& frame) override;
  std::optional<Mat4> drag(const SymmetryGizmoView& view) override;
  void clear_drags() override;

  Handle dragged() const { return handle_; }
  std::uint8_t dragged_axis() const { return axis_; }

 private:
  Handle handle_ = Handle::None;
  std::uint8_t axis_ = 0;
  GizmoStartFrame start_{};
  float start_value_ = 0;  // the knob's screen distance or the view ring's angle at the press
  Vec3 start_plane_point_{};  // where the pointer met the view plane at the press
  AxisTranslateHandle move_;
  AxisScaleHandle scale_;
  AxisRotateHandle rotate_;
};

// Registers the gizmo above as the one every symmetry origin stroke uses.
void install_symmetry_gizmo();

}  // namespace orvel
