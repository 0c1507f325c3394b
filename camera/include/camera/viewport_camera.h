#pragma once
// The two interfaces through which the camera controller sees a viewport panel: the panel's
// camera (ViewportCameraControl) and its surroundings (CameraScene), with the controls of the
// document's 3D and 2D viewport cameras. Single precision throughout. Main thread only.

#include <cstdint>
#include <optional>
#include <utility>

#include "camera/camera_math.h"
#include "camera/camera_records.h"
#include "mathlib/vec.h"
#include "trackparser/track_parser.h"

namespace orvel {

using model::ProjectionType;

struct Ray {
  Vec3 origin;
  Vec3 direction;
};

struct Bounds3 {
  Vec3 min, max;
};

// The plain camera model under a viewport camera: pose, projection, matrices and pixel rays.
// w and h are the viewport's width and height in pixels; pixels outside are clamped.
class CameraProjection {
 public:
  virtual ~CameraProjection() = default;
  virtual Vec3 position() const = 0;
  virtual void set_position(Vec3 p) = 0;
  virtual Vec3 forward() const = 0;
  virtual void set_forward(Vec3 f) = 0;
  virtual Vec3 up() const = 0;
  virtual void set_up(Vec3 u) = 0;
  virtual ProjectionType projection() const = 0;
  virtual void set_projection(ProjectionType p) = 0;
  // (near, far).
  virtual std::pair<float, float> clip_planes() const = 0;
  // Whether near or far changed (compared exactly); a 2D camera has none and reports false.
  virtual bool set_clip_planes(float near, float far) = 0;
  // World to view.
  virtual Mat4 view_matrix() const = 0;
  // Reversed depth: the near plane maps to 1, the far plane to 0.
  virtual Mat4 projection_matrix(std::uint32_t w, std::uint32_t h) const = 0;
  virtual Vec3 ray_origin(std::uint32_t w, std::uint32_t h, float x, float y) const = 0;
  virtual Vec3 ray_direction(std::uint32_t w, std::uint32_t h, float x, float y) const = 0;
  // Right, up and forward; right and up are unit length or zero.
  virtual model::CameraBasis view_basis() const = 0;

  Mat4 view_projection_matrix(std::uint32_t w, std::uint32_t h) const;
};

// A document `Camera` as a CameraProjection; the camera must outlive the adapter. Setters
// store what they are given, except that the forward is stored normalised (zero when it
// has no finite length).
class CameraAdapter final : public CameraProjection {
 public:
  explicit CameraAdapter(model::Camera& camera) : camera_(camera) {}
  Vec3 position() const override;
  void set_position(Vec3 p) override;
  Vec3 forward() const override;
  void set_forward(Vec3 f) override;
  Vec3 up() const override;
  void set_up(Vec3 u) override;
  ProjectionType projection() const override { return camera_.projection; }
  void set_projection(ProjectionType p) override { camera_.projection = p; }
  std::pair<float, float> clip_planes() const override { return {camera_.near, camera_.far}; }
  bool set_clip_planes(float near, float far) override;
  Mat4 view_matrix() const override;
  Mat4 projection_matrix(std::uint32_t w, std::uint32_t h) const override;
  Vec3 ray_origin(std::uint32_t w, std::uint32_t h, float x, float y) const override;
  Vec3 ray_direction(std::uint32_t w, std::uint32_t h, float x, float y) const override;
  model::CameraBasis view_basis() const override;

 private:
  model::Camera& camera_;
};

// A document `Camera2D` as a CameraProjection: an orthographic view of the z = 0 plane along
// -z with clip planes (0, 1). z components, forward changes and perspective projections are
// ignored.
class Camera2DAdapter final : public CameraProjection {
 public:
  explicit Camera2DAdapter(model::Camera2D& camera) : camera_(camera) {}
  Vec3 position() const override { return {camera_.position[0], camera_.position[1], 0}; }
  void set_position(Vec3 p) override { camera_.position = {p.x, p.y}; }
  Vec3 forward() const override { return {0, 0, -1}; }
  void set_forward(Vec3) override {}
  Vec3 up() const override { return {camera_.up[0], camera_.up[1], 0}; }
  void set_up(Vec3 u) override { camera_.up = {u.x, u.y}; }
  ProjectionType projection() const override { return ProjectionType::orthographic(camera_.size); }
  void set_projection(ProjectionType p) override;
  std::pair<float, float> clip_planes() const override { return {0.0f, 1.0f}; }
  bool set_clip_planes(float, float) override { return false; }
  Mat4 view_matrix() const override;
  Mat4 projection_matrix(std::uint32_t w, std::uint32_t h) const override;
  Vec3 ray_origin(std::uint32_t w, std::uint32_t h, float x, float y) const override;
  Vec3 ray_direction(std::uint32_t, std::uint32_t, float, float) const override { return {0, 0, -1}; }
  model::CameraBasis view_basis() const override;

 private:
  model::Camera2D& camera_;
};

// A viewport panel's camera as the controller drives it. Every setter refuses values that would
// put a non-finite or degenerate camera into the document and leaves the camera as it was.
class ViewportCameraControl {
 public:
  virtual ~ViewportCameraControl() = default;
  virtual bool is_3d() const = 0;
  virtual const CameraProjection& camera() const = 0;
  virtual CameraProjection& camera_mut() = 0;
  // Camera-to-world: columns right, up, back (= -forward), position.
  virtual Mat4 transform() const = 0;
  virtual void set_transform(const Mat4& m) = 0;
  // Turns the camera about its orbit origin; the axis is in view space.
  virtual void rotate_about_origin(Vec3 axis, float angle) = 0;
  virtual void set_origin(Vec3 point) = 0;
  virtual Vec3 forward() const = 0;
  // The ray through pixel (x, y) of a width x height viewport; pixels outside are clamped.
  virtual Ray pixel_ray(std::uint32_t width, std::uint32_t height, float x, float y) const = 0;
  virtual Vec3 origin() const = 0;
  virtual Vec3 position() const = 0;
  virtual void set_position(Vec3 p) = 0;
  virtual ProjectionType projection() const = 0;
  virtual void set_projection(ProjectionType p) = 0;
  // Switches a perspective camera to an orthographic axis view showing at the pivot's depth
  // what the perspective view shows there; leaving restores the perspective.
  virtual void enter_projection_override(Vec3 pivot) = 0;
  virtual void leave_projection_override() = 0;
  virtual bool has_projection_override() const = 0;
};

enum class NavigationPhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2 };

// What the controller asks of a viewport panel; held only for the duration of one call.
class CameraScene {
 public:
  virtual ~CameraScene() = default;
  virtual ViewportCameraControl& camera() = 0;
  // Width and height in pixels.
  virtual std::pair<std::uint32_t, std::uint32_t> viewport_size() const = 0;
  // The frame's track parser; absent outside pointer handling.
  virtual const InputState* track_parser() const = 0;
  // The nearest visible surface point under the pixel, or none.
  virtual std::optional<Vec3> pick_point(float x, float y) = 0;
  virtual std::optional<Bounds3> scene_bounds() const = 0;
  virtual void set_navigation_state(NavigationPhase phase) = 0;
  void navigation_moved() { set_navigation_state(NavigationPhase::Moved); }
};

// The control of a document's 3D viewport camera. The projection override is runtime state
// that the panel keeps beside the saved record; both references must outlive the control.
class ViewportCamera3DControl final : public ViewportCameraControl {
 public:
  ViewportCamera3DControl(model::ViewportCamera3D& camera,
                          std::optional<ProjectionType>& projection_override);

  bool is_3d() const override { return true; }
  const CameraProjection& camera() const override { return projection_; }
  CameraProjection& camera_mut() override { return projection_; }
  Mat4 transform() const override;
  // Refused (camera unchanged) when the position is not finite or the back or up column has
  // no finite, non-zero length; a NaN position also prints a warning.
  void set_transform(const Mat4& m) override;
  void rotate_about_origin(Vec3 axis, float angle) override;
  void set_origin(Vec3 point) override;
  Vec3 forward() const override;
  Ray pixel_ray(std::uint32_t width, std::uint32_t height, float x, float y) const override;
  Vec3 origin() const override;
  Vec3 position() const override;
  // A non-finite position is ignored.
  void set_position(Vec3 p) override;
  ProjectionType projection() const override { return camera_.camera.projection; }
  // A non-finite or non-positive field of view or size is ignored.
  void set_projection(ProjectionType p) override;
  void enter_projection_override(Vec3 pivot) override;
  void leave_projection_override() override;
  bool has_projection_override() const override { return override_.has_value(); }

 private:
  model::ViewportCamera3D& camera_;
  std::optional<ProjectionType>& override_;
  CameraAdapter projection_;
};

// The control of a document's 2D (UV or reference board) camera: an orthographic view of the
// z = 0 plane whose origin is its position.
class ViewportCamera2DControl final : public ViewportCameraControl {
 public:
  explicit ViewportCamera2DControl(model::ViewportCamera2D& camera);

  bool is_3d() const override { return false; }
  const CameraProjection& camera() const override { return projection_; }
  CameraProjection& camera_mut() override { return projection_; }
  Mat4 transform() const override;
  void set_transform(const Mat4& m) override;
  // Only the view-axis component counts: the up vector turns when |axis.z| > 0.1.
  void rotate_about_origin(Vec3 axis, float angle) override;
  void set_origin(Vec3) override {}
  Vec3 forward() const override { return {0, 0, -1}; }
  Ray pixel_ray(std::uint32_t width, std::uint32_t height, float x, float y) const override;
  Vec3 origin() const override { return position(); }
  Vec3 position() const override;
  void set_position(Vec3 p) override;
  ProjectionType projection() const override;
  // Only a finite, positive orthographic size is taken.
  void set_projection(ProjectionType p) override;
  void enter_projection_override(Vec3) override {}
  void leave_projection_override() override {}
  bool has_projection_override() const override { return false; }

 private:
  model::ViewportCamera2D& camera_;
  Camera2DAdapter projection_;
};

}  // namespace orvel
