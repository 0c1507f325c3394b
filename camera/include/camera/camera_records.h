/*
 * Plain value records for a viewport panel's 3D and 2D views, with their default poses. The
 * viewport records wrap a plain camera, and the 3D one adds the point it orbits. Each record
 * struct lists its members by name in fields(), so generic code can walk them without knowing the
 * type. Nothing here checks values.
 */
#pragma once
// The document's camera records: what a viewport panel stores of its 3D and 2D views.

#include <array>
#include <string_view>
#include <tuple>
#include <variant>

#include "record/fixed_arrays.h"
#include "record/schema.h"

namespace orvel::model {

// Perspective holds the field-of-view angle in radians; Orthographic the view size in
// world units.
struct ProjectionType {
  static constexpr std::string_view type_name = "ProjectionType";
  static constexpr auto variant_names = std::to_array<std::string_view>({"Perspective", "Orthographic"});
  static constexpr float kDefaultFieldOfView = 0.5585054f;  // 32 degrees

  // Both alternatives are float, so only the index tells an angle from a size; access by type
  // would not compile. The index order matches variant_names.
  std::variant<float, float> value{std::in_place_index<0>, kDefaultFieldOfView};

  static ProjectionType perspective(float fov) {
    ProjectionType p;
    p.value.emplace<0>(fov);
    return p;
  }
  static ProjectionType orthographic(float size) {
    ProjectionType p;
    p.value.emplace<1>(size);
    return p;
  }
  bool is_perspective() const { return value.index() == 0; }
  // The unit depends on the alternative, radians or world units, so callers check is_perspective()
  // first.
  float parameter() const { return value.index() == 0 ? std::get<0>(value) : std::get<1>(value); }

  // Compares the index before the number, so a perspective 1.0 and an orthographic 1.0 differ.
  friend bool operator==(const ProjectionType&, const ProjectionType&) = default;
};

struct Camera {
  static constexpr std::string_view record_name = "Camera";

  Vec3f position{0, 0, 5};
  Vec3f forward{0, 0, -1};
  Vec3f up{0, 1, 0};
  float near = 0.01f;
  float far = 100.0f;
  ProjectionType projection;

  // A new member must be added to this tuple by hand, whereas the defaulted comparison picks it up
  // by itself.
  static constexpr auto fields() {
    return std::tuple{field("position", &Camera::position), field("forward", &Camera::forward),
                      field("up", &Camera::up), field("near", &Camera::near),
                      field("far", &Camera::far), field("projection", &Camera::projection)};
  }
  friend bool operator==(const Camera&, const Camera&) = default;
};

struct Camera2D {
  static constexpr std::string_view record_name = "Camera2D";

  Vec2f position{0, 0};
  Vec2f up{0, 1};
  // World units across the viewport's width; the visible height follows from the aspect ratio.
  float size = 10.0f;  // the view's zoom

  static constexpr auto fields() {
    return std::tuple{field("position", &Camera2D::position), field("up", &Camera2D::up),
                      field("size", &Camera2D::size)};
  }
  friend bool operator==(const Camera2D&, const Camera2D&) = default;
};

struct ViewportCamera3D {
  static constexpr std::string_view record_name = "ViewportCamera3D";

  Camera camera;
  Vec3f origin{0, 0, 0};  // origin of the camera's navigation

  static constexpr auto fields() {
    return std::tuple{field("camera", &ViewportCamera3D::camera),
                      field("origin", &ViewportCamera3D::origin)};
  }
  friend bool operator==(const ViewportCamera3D&, const ViewportCamera3D&) = default;
};

struct ViewportCamera2D {
  static constexpr std::string_view record_name = "ViewportCamera2D";

  Camera2D camera;

  static constexpr auto fields() { return std::tuple{field("camera", &ViewportCamera2D::camera)}; }
  friend bool operator==(const ViewportCamera2D&, const ViewportCamera2D&) = default;
};

}  // namespace orvel::model
