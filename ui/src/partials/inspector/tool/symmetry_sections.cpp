/*
 * Builds the triangle visibility section and the symmetry page, with its parts for mesh axes and
 * for UV axes. The page starts from the active surface index; each part below takes that index and
 * puts it into the messages its buttons send, so nothing here edits the model. Origin and
 * orientation controls appear just while at least one axis of their group is on. The index is
 * checked against the surface list wherever surface data is read, and a surface that is not found
 * counts as having no symmetry.
 */
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/label.h"
#include "toolkit/scroll_container.h"
#include "ui/app_builders.h"
#include "ui/scene_inspector.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {

namespace {

// 180 divided by pi, rounded to float precision.
constexpr float kDegreesPerRadian = 57.29578f;
// Axis colours of the UV toggles, packed RGBA with red in the lowest byte.
constexpr std::array<std::uint32_t, 2> kUvAxisColors = {0xFF4646BEu, 0xFF509655u};

// The key serves twice: translated it is the label, and as it stands it is the node's id, which
// therefore stays the same in each language.
Node message_button(std::string_view key, AppMessage message) {
  return text_button(ui_text(key), send(std::move(message))).with_id(key);
}

Node sub_heading_row(std::string_view key) {
  Node row = Node::container(0);
  row.push_child(Node(std::make_unique<Label>(ui_text(key))));
  row.push_child(Node(std::make_unique<Separator>()));
  return row;
}

// Gives null for an index past the end, so callers must test the result. The pointer refers into
// the editor state and is meant for use within the current build.
const model::MeshSurface* surface_at(const EditorState& state, std::size_t surface) {
  const auto& surfaces = state.model.surfaces.surfaces;
  return surface < surfaces.size() ? &surfaces[surface] : nullptr;
}

// A one-letter toggle that flips its axis and is highlighted while set.
Node axis_toggle(std::string_view letter, bool set, FrameOutput flip, std::optional<BoxStyle> highlight) {
  auto button = std::make_unique<Button>();
  button->click_output = std::move(flip);
  Node node(std::move(button));
  node.push_child(Node(std::make_unique<Label>(letter)));
  node.with_id(letter);
  // The highlight needs both the set flag and a style; a caller may pass no style and then gets a
  // plain button in either state.
  if (set && highlight) node.paint_hooks.push_back(std::make_unique<BoxStyleHook>(highlight));
  return node;
}

}  // namespace

// Show all and hide all send the same message and differ in its last value, 1 for visible and 0
// for hidden.
Node build_visibility_section(std::size_t surface) {
  Node grid = Node::container(2, 2);
  grid.push_child(message_button("inspector.tool.visibility.show_all", AppMessage::SetAllTriangleVisibility{surface, 1}));
  grid.push_child(message_button("inspector.tool.visibility.hide_all", AppMessage::SetAllTriangleVisibility{surface, 0}));
  grid.push_child(message_button("inspector.tool.visibility.hide_selected", AppMessage::HideSelectedTriangles{surface}));
  grid.push_child(message_button("inspector.tool.visibility.invert", AppMessage::InvertTriangleVisibility{surface}));
  return labeled_section(ui_text("inspector.tool.visibility.section"), std::nullopt, std::move(grid));
}

// The buttons carry the surface index alone, so the handler of each message works out the new
// origin or rotation from the surface's state at that time.
Node build_symmetry_origin_section(std::size_t surface) {
  Node column = Node::container(1);
  column.push_child(sub_heading_row("inspector.tool.symmetry.origin_section"));
  column.push_child(message_button("inspector.tool.symmetry.center_on_mesh", AppMessage::CenterSymmetryOrigin{surface}));
  column.push_child(message_button("inspector.tool.symmetry.center_on_scene", AppMessage::ClearSymmetryTranslation{surface}));
  column.push_child(
      message_button("inspector.tool.symmetry.origin_to_selection", AppMessage::TranslateSymmetryToSelection{surface}));
  column.push_child(sub_heading_row("inspector.tool.symmetry.orientation_section"));
  column.push_child(message_button("inspector.tool.symmetry.reset_rotation", AppMessage::ClearSymmetryRotation{surface}));
  return column;
}

// The rotation row is made by the caller, since it needs the editor state that this function does
// not take. It comes last, below the button that clears the rotation.
Node build_uv_symmetry_section(std::size_t surface, std::optional<Node> rotation_row) {
  Node column = Node::container(1);
  column.push_child(sub_heading_row("inspector.tool.symmetry.origin_section"));
  column.push_child(
      message_button("inspector.tool.symmetry.origin_to_selection", AppMessage::TranslateUvSymmetryToSelection{surface}));
  column.push_child(
      message_button("inspector.tool.symmetry.clear_uv_translation", AppMessage::ClearUvSymmetryTranslation{surface}));
  column.push_child(sub_heading_row("inspector.tool.symmetry.orientation_section"));
  column.push_child(message_button("inspector.tool.symmetry.clear_uv_rotation", AppMessage::ClearUvSymmetryRotation{surface}));
  column.push_child(std::move(rotation_row));
  return column;
}

// Shows the UV rotation as an angle in degrees taken from the surface's local UV space. A surface
// that is not found leaves the angle at 0.
Node uv_rotation_row(const EditorState& state, std::size_t surface) {
  float angle = 0.0f;
  if (const model::MeshSurface* mesh = surface_at(state, surface)) {
    const auto& m = mesh->symmetry.uv_local_space;
    // The first two entries are read as the cosine and sine parts of the rotation. With m[0] = 1
    // and m[1] = 0 the angle is 0; with m[0] = 0 and m[1] = 1 it is pi / 2, shown as 90. atan2
    // covers the full turn, which matches the field's bounds of -180 and 180.
    angle = std::atan2(m[1], m[0]) * kDegreesPerRadian;
  }
  auto field = std::make_unique<FloatDragProperty>();
  field->property.default_value = angle;
  field->property.min = PropertyBound<float>::fixed(-180.0f);
  field->property.max = PropertyBound<float>::fixed(180.0f);
  field->property.id_text = [] { return std::string_view("[f32; 1]"); };
  field->property.value = angle;  // the id is fresh: the row is bound to no setting
  // The closure runs after this function has returned, so it captures the surface index by value.
  // The message carries the field's value in degrees; it is not turned back into radians here.
  field->binding.on_commit = PropertyCallback<float>(PropertyCallback<float>::Closure(
      [surface](const Property<float>& p) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::SetSymmetryRotation{surface, p.value});
      }));
  field->keypad_on_double_tap = true;
  return labeled_row(ui_text("inspector.tool.symmetry.uv_rotation"), Node(std::move(field)));
}

// Gives nullopt for a surface that is not found or an axis above 1. That check comes first because
// the axis then indexes both the surface's flags and the two-entry colour table.
std::optional<Node> uv_axis_toggle(const EditorState& state, std::size_t surface, std::uint8_t axis) {
  const model::MeshSurface* mesh = surface_at(state, surface);
  if (!mesh || axis > 1) return std::nullopt;
  const bool set = mesh->symmetry.uv_axis[axis];
  const std::uint32_t color = kUvAxisColors[axis];
  // The axis colour with each channel halved and alpha 0x7F, outlined in the colour itself.
  const std::uint32_t halved = ((color >> 1) & 0x007F7F7Fu) | 0x7F000000u;
  // For axis 0 the colour 0xFF4646BE becomes 0x7F23235F: 46 halves to 23 and BE to 5F. The mask
  // drops the bit that the shift moves in from the neighbouring channel.
  const BoxStyle highlight{halved, color, 4 * 256, 2 * 256, 0, 0};
  // The target state is fixed when the button is built: a set axis sends 0 and a clear one sends
  // 1. The toggle has to be rebuilt after a change, or a second click would send the same value
  // again.
  return axis_toggle(axis == 0 ? "X" : "Y", set,
                     send(AppMessage::SetSurfaceUvSymmetry{surface, axis, static_cast<std::uint8_t>(!set)}), highlight);
}

// With no active surface the page is a single notice and returns early, without the id given to
// the full page.
Node build_symmetry_page(const EditorState& state, const Theme&) {
  const std::optional<std::size_t> active = state.model.surfaces.active_surface_idx;
  Node scroll(std::make_unique<ScrollContainer>());
  if (!active) {
    scroll.push_child(Node(std::make_unique<Label>(ui_text("inspector.tool.symmetry.no_surface"))));
    return scroll;
  }
  const std::size_t s = *active;
  // Both flags stay false when the active index has no surface, so the page then shows its panels
  // without the origin and orientation parts.
  bool show_3d = false, show_uv = false;
  if (const model::MeshSurface* mesh = surface_at(state, s)) {
    const auto& config = mesh->symmetry;
    show_3d = config.axis[0] || config.axis[1] || config.axis[2];
    show_uv = config.uv_axis[0] || config.uv_axis[1];
  }
  Node axes = Node::container(1);
  // The same X, Y and Z row as the surface cards of the scene inspector.
  axes.push_child(surface_symmetry_toggles(state, s));
  // Origin and orientation matter just with a mirror axis on, so one of X, Y or Z is enough to
  // show them. The toggles above are added regardless, since they are what turns an axis on.
  if (show_3d) axes.push_child(build_symmetry_origin_section(s));

  Node uv_toggles = Node::container(0);
  uv_toggles.push_child(uv_axis_toggle(state, s, 0));
  uv_toggles.push_child(uv_axis_toggle(state, s, 1));
  Node uv = Node::container(1);
  uv.push_child(std::move(uv_toggles).with_id("uv_symm_row"));
  // The UV part follows its own two flags, independent of the mesh axes, so either panel can be
  // expanded while the other shows just its toggles. The rotation row is computed here, and so
  // just when it is shown.
  if (show_uv) uv.push_child(build_uv_symmetry_section(s, uv_rotation_row(state, s)));

  Node column = Node::container(1);
  column.push_child(labeled_section(ui_text("inspector.tool.symmetry.symmetry_panel"), std::nullopt, std::move(axes)));
  column.push_child(labeled_section(ui_text("inspector.tool.symmetry.uv_symmetry_panel"), std::nullopt, std::move(uv)));
  scroll.push_child(std::move(column));
  return std::move(scroll).with_id("symmetry_settings_inspector");
}

}  // namespace orvel
