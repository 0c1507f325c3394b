/*
 * Holds the state of viewport panels and of their layout, as plain records that a schema-driven
 * reader can fill. Each record lists its stored members in fields(), and that order and those
 * names are what the reader matches against. Each also has two ways to be made: by default, for a
 * new object, or with DeferIds, for a reader that settles the ids as it goes. Making a settings
 * record by default moves the shared id counter, so where and how often one is made affects every
 * id drawn later.
 */
#pragma once

#include <cstdint>
#include <tuple>
#include <variant>
#include <vector>

#include "camera/camera_records.h"
#include "core/model/enums.h"
#include "core/model/tracked_value.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// Shared by all three settings records, and also what a stored map without background_color reads
// as, so changing it changes how such documents look.
inline constexpr Color kPanelBackgroundColor{0.5f, 0.5f, 0.5f, 1.0f};
// A constant, so using it draws nothing from the id counter. The int is only a way to reach the
// static member; the id serves tracked values of every type below.
inline constexpr UniqueId kNoId = TrackedValue<int>::unassigned_id();

// The three panel settings records: every field is tracked, and a default-made record
// holds the settings of a new panel, with one fresh id per field in declaration order.
// A stored record may lack any field in map form (it keeps the default).
struct Scene3dPanelSettings {
  static constexpr std::string_view record_name = "Scene3dPanelSettings";
  // Makes read errors name the record alone, without the "struct " prefix, and leaves the element
  // count out of the wrong-length text.
  static constexpr bool bare_type_name = true;
  // The reader starts from a default-made record and keeps its ids, so reading draws 12 ids
  // whatever is stored: a map holding only shading_mode still draws 12. Without this, ids would be
  // drawn value by value, and fields absent from a map would keep kNoId.
  static constexpr bool ids_up_front = true;

  // Ids are drawn in member order, so moving a member changes which id each one gets.
  TrackedValue<ShadingMode> shading_mode{ShadingMode::Shaded};
  TrackedValue<bool> use_normal_mapping{true};
  TrackedValue<LightAnchor> light_anchor{LightAnchor::Camera};
  // Tracked floats are read from a bare number or a one-element array: 1.5 and [1.5] both give
  // 1.5f.
  TrackedValue<float> shaded_light_intensity{1.5f};
  TrackedValue<float> shaded_ambient_intensity{0.5f};
  TrackedValue<float> shaded_specular{1.0f};
  TrackedValue<float> shaded_roughness{0.6f};
  TrackedValue<Background3d> background{Background3d::Default};
  TrackedValue<Color> background_color{kPanelBackgroundColor};
  TrackedValue<float> hdri_intensity{1.0f};
  TrackedValue<float> wireframe_value{0.1f};
  TrackedValue<float> wireframe_opacity{0.0f};

  Scene3dPanelSettings() = default;
  // Naming every member here keeps the default initialisers, and the ids they draw, from running.
  // The values repeat those defaults, so a changed default or a new member must be entered in both
  // places.
  explicit Scene3dPanelSettings(DeferIds)
      : shading_mode(ShadingMode::Shaded, kNoId),
        use_normal_mapping(true, kNoId),
        light_anchor(LightAnchor::Camera, kNoId),
        shaded_light_intensity(1.5f, kNoId),
        shaded_ambient_intensity(0.5f, kNoId),
        shaded_specular(1.0f, kNoId),
        shaded_roughness(0.6f, kNoId),
        background(Background3d::Default, kNoId),
        background_color(kPanelBackgroundColor, kNoId),
        hdri_intensity(1.0f, kNoId),
        wireframe_value(0.1f, kNoId),
        wireframe_opacity(0.0f, kNoId) {}

  static constexpr auto fields() {
    using S = Scene3dPanelSettings;
    // Only map form may leave fields out. An array or bin form must hold all 12, so an array of 11
    // fails with a length error.
    constexpr auto d = Presence::DefaultMapOnly;
    // Position matters as well as name: array elements and integer keys are matched by index, so 0
    // means shading_mode. Inserting or reordering entries changes how stored arrays are read.
    return std::tuple{field("shading_mode", &S::shading_mode, d),
                      field("use_normal_mapping", &S::use_normal_mapping, d),
                      field("light_anchor", &S::light_anchor, d),
                      field("shaded_light_intensity", &S::shaded_light_intensity, d),
                      field("shaded_ambient_intensity", &S::shaded_ambient_intensity, d),
                      field("shaded_specular", &S::shaded_specular, d),
                      field("shaded_roughness", &S::shaded_roughness, d),
                      field("background", &S::background, d),
                      field("background_color", &S::background_color, d),
                      field("hdri_intensity", &S::hdri_intensity, d),
                      field("wireframe_value", &S::wireframe_value, d),
                      field("wireframe_opacity", &S::wireframe_opacity, d)};
  }
  friend bool operator==(const Scene3dPanelSettings&, const Scene3dPanelSettings&) = default;
};

struct Scene2dPanelSettings {
  static constexpr std::string_view record_name = "Scene2dPanelSettings";
  static constexpr bool bare_type_name = true;
  // Reading draws six ids, even when the stored map is empty.
  static constexpr bool ids_up_front = true;

  TrackedValue<bool> use_pixel_grid{true};
  TrackedValue<float> uv_wire_value{0.1f};
  TrackedValue<float> uv_wire_opacity{0.4f};
  TrackedValue<float> uv_padding_opacity{0.5f};
  TrackedValue<Background2d> background{Background2d::Default};
  TrackedValue<Color> background_color{kPanelBackgroundColor};

  Scene2dPanelSettings() = default;
  // Same values as the member defaults, but without drawing ids; keep the two in step.
  explicit Scene2dPanelSettings(DeferIds)
      : use_pixel_grid(true, kNoId),
        uv_wire_value(0.1f, kNoId),
        uv_wire_opacity(0.4f, kNoId),
        uv_padding_opacity(0.5f, kNoId),
        background(Background2d::Default, kNoId),
        background_color(kPanelBackgroundColor, kNoId) {}

  static constexpr auto fields() {
    using S = Scene2dPanelSettings;
    constexpr auto d = Presence::DefaultMapOnly;
    return std::tuple{field("use_pixel_grid", &S::use_pixel_grid, d),
                      field("uv_wire_value", &S::uv_wire_value, d),
                      field("uv_wire_opacity", &S::uv_wire_opacity, d),
                      field("uv_padding_opacity", &S::uv_padding_opacity, d),
                      field("background", &S::background, d),
                      field("background_color", &S::background_color, d)};
  }
  friend bool operator==(const Scene2dPanelSettings&, const Scene2dPanelSettings&) = default;
};

struct ReferenceBoardPanelSettings {
  static constexpr std::string_view record_name = "ReferenceBoardPanelSettings";
  static constexpr bool bare_type_name = true;
  // Reading draws two ids, background's first.
  static constexpr bool ids_up_front = true;

  TrackedValue<Background2d> background{Background2d::Default};
  TrackedValue<Color> background_color{kPanelBackgroundColor};

  ReferenceBoardPanelSettings() = default;
  explicit ReferenceBoardPanelSettings(DeferIds)
      : background(Background2d::Default, kNoId),
        background_color(kPanelBackgroundColor, kNoId) {}

  static constexpr auto fields() {
    using S = ReferenceBoardPanelSettings;
    // A one-element array is refused, while a map with one of the two keys is accepted.
    constexpr auto d = Presence::DefaultMapOnly;
    return std::tuple{field("background", &S::background, d),
                      field("background_color", &S::background_color, d)};
  }
  friend bool operator==(const ReferenceBoardPanelSettings&,
                         const ReferenceBoardPanelSettings&) = default;
};

// A viewport panel holds all three cameras and settings; `content` picks the one in use.
// A default-made panel has the values of a new panel except `id_hash`, which new panels
// take from their own counter.
struct Panel {
  static constexpr std::string_view record_name = "Panel";

  ViewportSceneContent content = ViewportSceneContent::Scene3d;
  // Takes part in equality, so two panels with the same cameras and settings still differ if their
  // hashes do.
  std::uint64_t id_hash = 0;
  ViewportCamera3D camera_3d;
  ViewportCamera2D camera_2d;
  ViewportCamera2D camera_reference_board;
  // Made by default, the three settings records together draw 20 ids: 12, then 6, then 2. The
  // DeferIds constructor avoids this, because reading each record draws its ids anyway and a
  // second set would shift all later ones.
  Scene3dPanelSettings settings_3d;
  Scene2dPanelSettings settings_2d;
  ReferenceBoardPanelSettings settings_reference_board;

  Panel() = default;
  // For readers: the settings records take their ids when they are read.
  explicit Panel(DeferIds)
      : settings_3d(DeferIds{}), settings_2d(DeferIds{}), settings_reference_board(DeferIds{}) {}

  static constexpr auto fields() {
    // The reader's own name for a 64-bit unsigned number is "usize"; expect() makes errors about
    // id_hash say "u64" instead.
    return std::tuple{field("content", &Panel::content), field("id_hash", &Panel::id_hash).expect("u64"),
                      field("camera_3d", &Panel::camera_3d), field("camera_2d", &Panel::camera_2d),
                      field("camera_reference_board", &Panel::camera_reference_board),
                      field("settings_3d", &Panel::settings_3d),
                      field("settings_2d", &Panel::settings_2d),
                      field("settings_reference_board", &Panel::settings_reference_board)};
  }
  friend bool operator==(const Panel&, const Panel&) = default;
};

struct PanelLayout {
  static constexpr std::string_view record_name = "PanelLayout";

  // Owned by value and empty in a default-made layout, even though distribution starts as Single.
  std::vector<Panel> panels;
  PanelDistribution distribution = PanelDistribution::Single;
  PanelSplitDirection split_direction = PanelSplitDirection::Horizontal;
  // This record does not take its ids up front, so when it is read the id is drawn right after the
  // ratio's value.
  TrackedValue<float> split_ratio{0.5f};

  PanelLayout() = default;
  explicit PanelLayout(DeferIds) : split_ratio(DeferIds{}) {}

  static constexpr auto fields() {
    // With split_ratio last, an array-form layout draws its id after those of all the panels'
    // settings; moving it ahead of panels would shift them.
    return std::tuple{field("panels", &PanelLayout::panels),
                      field("distribution", &PanelLayout::distribution),
                      field("split_direction", &PanelLayout::split_direction),
                      field("split_ratio", &PanelLayout::split_ratio)};
  }
  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

}  // namespace orvel::model
