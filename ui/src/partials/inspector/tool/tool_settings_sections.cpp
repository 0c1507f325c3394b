/*
 * Builds the setting rows and titled sections for the tools' pages. Constant tables describe each
 * row by its text keys, setting id, bounds or options and reset value. The row builders join such
 * a table with the live tracked value from the tool record, and the public functions at the end
 * group the rows into sections. Nothing is kept between calls: each call reads the current values
 * and builds new nodes, so rows that depend on a value appear or vanish with the next build.
 */
#include "tool_settings_sections.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/state/app_message.h"
#include "setting_rows.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {

namespace {

// A setting's id text as a plain function, which is what a property carries.
template <std::size_t N>
struct IdLiteral {
  // The array is public because a class type used as a template parameter must have only public
  // members. N counts the closing zero.
  char text[N]{};
  // Copies all N characters, the closing zero included. The implicit conversion is what lets a
  // plain string literal stand between the angle brackets of id_text.
  constexpr IdLiteral(const char (&literal)[N]) { std::copy_n(literal, N, text); }  // NOLINT: implicit
};
// Each different id text gives a separate function, so its address can sit in a constexpr table
// and the row needs no captured data.
template <IdLiteral Id>
std::string_view id_text() {
  // The template argument has static storage, so the view never dangles. The array turns into a
  // pointer and the view ends at the closing zero: "filter_tool.mode" is stored with N = 17 and
  // comes back with 16 characters.
  return Id.text;
}

// A row picking one of a few values. The options are listed in display order and are
// worth 0, 1, 2, ... in that order.
struct ChoiceRow {
  std::string_view label;
  SettingIdText id;
  // The span does not own the list, so the options must outlive the row. The lists below are
  // constants at namespace scope, which also lets the rows be constexpr.
  std::span<const std::string_view> options;
  // An index into options, so it must stay below their count.
  std::uint8_t default_value = 0;
  std::uint64_t layout = 1;  // 1 a column, 0 a row
};

// A number row: the bounds the field clamps an edit to, and the reset value.
struct NumberRow {
  std::string_view label;
  SettingIdText id;
  // The tables below give the numbers in the order min, max, reset value; 1, 32, 5 for the smooth
  // radius means a range of 1 to 32 and a reset to 5. They are doubles so that one struct serves
  // both whole and fractional settings, and the row builders cast them to the setting's type.
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
};

// ---- the rows, tool by tool ----

constexpr NumberRow kSmoothRadius{"inspector.tool.smooth_brush.blur_radius", &id_text<"smooth_kernel.smooth_radius_px">,
                                  1, 32, 5};

// The position in each list is the value that gets stored, so moving an entry changes what its
// button means: here viewport is 0 and scene is 1.
constexpr std::string_view kGradientSpaces[] = {"inspector.tool.gradient.viewport", "inspector.tool.gradient.scene"};
constexpr std::string_view kGradientShapes[] = {"inspector.tool.gradient.linear", "inspector.tool.gradient.radial",
                                                "inspector.tool.gradient.angular"};
constexpr std::string_view kRepeatPatterns[] = {"inspector.tool.gradient.loop", "inspector.tool.gradient.ping_pong"};
// The closing 1 is the reset value, so a reset picks the second option, the scene. The layout is
// not given and stays a column.
constexpr ChoiceRow kGradientSpace{"inspector.tool.gradient.space", &id_text<"gradient_module.space">, kGradientSpaces, 1};
constexpr ChoiceRow kGradientShape{"inspector.tool.gradient.shape", &id_text<"gradient_module.shape">, kGradientShapes, 0};
// The stored default 0 lies below the row's range; the field shows it until an edit.
constexpr NumberRow kGradientRepeat{"inspector.tool.gradient.repeat", &id_text<"factor_pattern_map.repeat_count">, 1, 16,
                                    0};
constexpr ChoiceRow kGradientMode{"inspector.tool.gradient.mode", &id_text<"factor_pattern_map.repeat_pattern">,
                                  kRepeatPatterns, 0};
constexpr NumberRow kGradientHardness{"inspector.tool.gradient.hardness", &id_text<"factor_pattern_map.hardness">, 0.0,
                                      1.0, 0.0};

// The order must agree with ViewportShapeKind, because a pick is cast straight to it: lasso 0,
// rectangle 1, circle 2, star 3, polygon 4. build_shape_clip_section also relies on this order.
constexpr std::string_view kClipShapes[] = {"inspector.tool.shape_clip.lasso", "inspector.tool.shape_clip.rectangle",
                                            "inspector.tool.shape_clip.circle", "inspector.tool.shape_clip.star",
                                            "inspector.tool.shape_clip.polygon"};
constexpr ChoiceRow kClipShape{"inspector.tool.shape_clip.shape", &id_text<"viewport_shape.shape">, kClipShapes, 0};
// Starts at 3, the fewest corners a polygon can have.
constexpr NumberRow kClipPoints{"inspector.tool.shape_clip.points", &id_text<"viewport_shape.point_count">, 3, 32, 5};
constexpr NumberRow kClipInnerRadius{"inspector.tool.shape_clip.inner_radius",
                                     &id_text<"viewport_shape.star_inner_radius">, 0.1, 0.9, 0.5};

constexpr NumberRow kPencilGrow{"inspector.tool.pixel_pencil.grow_pixels", &id_text<"pixel_pencil_tool.grow_pixels">, 0,
                                16, 0};
constexpr std::string_view kPencilShapes[] = {"inspector.tool.pixel_pencil.square", "inspector.tool.pixel_pencil.diamond"};
constexpr ChoiceRow kPencilShape{"inspector.tool.pixel_pencil.shape", &id_text<"pixel_pencil_tool.grow_shape">,
                                 kPencilShapes, 0};

constexpr std::string_view kSamplerSources[] = {"inspector.tool.sampler.active_layer", "inspector.tool.sampler.combined"};
constexpr ChoiceRow kSamplerSource{"inspector.tool.sampler.source", &id_text<"sampler_tool.source">, kSamplerSources, 0};
constexpr NumberRow kSamplerRadius{"inspector.tool.sampler.average_radius", &id_text<"sampler_tool.average_radius">, 0,
                                   16, 0};

// The channel keys of the export screen and the hue, saturation and value keys of the
// jitter section.
constexpr std::string_view kFilterModes[] = {"export.selector.channel.red",
                                             "export.selector.channel.green",
                                             "export.selector.channel.blue",
                                             "inspector.tool.modules.jitter.hue",
                                             "inspector.tool.modules.jitter.saturation",
                                             "inspector.tool.modules.jitter.value"};
// The six modes are stored as 0 for red up to 5 for the value channel, whichever screen their text
// keys come from.
constexpr ChoiceRow kFilterMode{"inspector.tool.filter.mode", &id_text<"filter_tool.mode">, kFilterModes, 0};

constexpr std::string_view kDecalOrientations[] = {"inspector.tool.anchor.fixed", "inspector.tool.anchor.rake"};
// The closing pair is the reset value 0, fixed, and the layout 0. This is the only choice row here
// laid out as a row instead of a column.
constexpr ChoiceRow kDecalOrientation{"inspector.tool.anchor.orientation",
                                      &id_text<"decal_anchor_sampler_provider.orientation_mode">, kDecalOrientations, 0,
                                      0};

// This list and the next two name the same element values in the same order, each with its own
// tool's keys. Reordering just one would make that tool store a different element under the same
// label.
constexpr std::string_view kSelectionElements[] = {"inspector.tool.selection.single_triangle",
                                                   "inspector.tool.selection.uv_island",
                                                   "inspector.tool.selection.connected_component"};
constexpr std::string_view kVisibilityElements[] = {"inspector.tool.partial_visibility.single_triangle",
                                                    "inspector.tool.partial_visibility.uv_island",
                                                    "inspector.tool.partial_visibility.connected_component"};
constexpr std::string_view kFillElements[] = {"inspector.tool.fill.single_triangle", "inspector.tool.fill.uv_island",
                                              "inspector.tool.fill.connected"};
// The three element rows share one id text, so the id alone does not tell which tool's row it came
// from.
constexpr ChoiceRow kSelectionElement{"inspector.tool.selection.element", &id_text<"mesh_topology.element">,
                                      kSelectionElements, 0};
constexpr ChoiceRow kVisibilityElement{"inspector.tool.partial_visibility.element", &id_text<"mesh_topology.element">,
                                       kVisibilityElements, 0};
constexpr ChoiceRow kFillElement{"inspector.tool.fill.element", &id_text<"mesh_topology.element">, kFillElements, 0};

// Stored as select 0, add 1, invert 2 and deselect 3.
constexpr std::string_view kSelectionOperations[] = {
    "inspector.tool.selection.select", "inspector.tool.selection.add_to_selection", "inspector.tool.selection.invert",
    "inspector.tool.selection.deselect"};
constexpr ChoiceRow kSelectionOperation{"inspector.tool.selection.operation", &id_text<"selection_tool.operation">,
                                        kSelectionOperations, 0};

// ---- row builders ----

// A pick sends the option's value in the setting's own type: the message handler matches
// a value only to a setting of that type.
template <class E>
Node choice_row(const ChoiceRow& row, const TrackedValue<E>& setting) {
  // E is deduced from the tracked value, so the reset value and the options below take the
  // setting's own type without the table naming it.
  Property<E> property = setting_property(setting, static_cast<E>(row.default_value));
  // The id must be set before the property is moved into the binding below.
  property.id_text = row.id;
  return setting_row(row.label, choice_buttons(indexed_options<E>(row.options, ui_text),
                                               ChoiceBinding<E>::to_queue(std::move(property)), row.layout));
}

// The whole numbers in the tables survive the trip through double exactly, so the casts lose
// nothing. A fractional bound would be cut towards zero.
Node int_row(const NumberRow& row, const TrackedValue<std::int32_t>& setting) {
  return setting_row(row.label, setting_int_field(setting, static_cast<std::int32_t>(row.default_value),
                                                  static_cast<std::int32_t>(row.min),
                                                  static_cast<std::int32_t>(row.max), row.id));
}

Node float_row(const NumberRow& row, const TrackedValue<float>& setting) {
  return setting_row(row.label, setting_float_field(setting, static_cast<float>(row.default_value),
                                                    static_cast<float>(row.min), static_cast<float>(row.max), row.id));
}

// Takes the same inputs as float_row and differs only in the widget, a slider in place of a number
// field.
Node slider_row(const NumberRow& row, const TrackedValue<float>& setting) {
  return setting_row(row.label, setting_slider(setting, static_cast<float>(row.default_value),
                                               static_cast<float>(row.min), static_cast<float>(row.max), row.id));
}

Node section(std::string_view title_key, Node rows) {
  return labeled_section(ui_text(title_key), std::nullopt, std::move(rows));
}

// A titled section of these rows, top to bottom. The rows come as a braced list so they
// are built in the order they are shown.
template <std::size_t N>
Node rows_section(std::string_view title_key, Node (&&rows)[N]) {
  Node column = Node::flex();
  // The rows arrive as an array that can be moved from. A std::initializer_list would offer only
  // const elements and force a copy of each node.
  for (Node& row : rows) column.push_child(std::move(row));
  return section(title_key, std::move(column));
}

// The message is fixed when the button is built. The key serves both to look up the label and as
// the node id, so two buttons with the same key would share an id.
Node action_button(std::string_view key, AppMessage message) {
  return text_button(ui_text(key), send(std::move(message))).with_id(key);
}

}  // namespace

Node build_smooth_brush_section(const SmoothBrushTool& tool) {
  return rows_section("inspector.tool.smooth_brush.section", {int_row(kSmoothRadius, tool.smooth_radius_px)});
}

Node build_gradient_section(const GradientTool& tool) {
  return rows_section("inspector.tool.gradient.section",
                      {choice_row(kGradientSpace, tool.space), choice_row(kGradientShape, tool.shape)});
}

// The repeat row may show 0 although its range starts at 1, while the hardness slider covers 0 to
// 1 and resets to 0.
Node build_gradient_pattern_section(const GradientTool& tool) {
  return rows_section("inspector.tool.gradient.pattern_section",
                      {int_row(kGradientRepeat, tool.repeat_count), choice_row(kGradientMode, tool.repeat_pattern),
                       slider_row(kGradientHardness, tool.hardness)});
}

// The rows are pushed one by one, not through rows_section, because their number depends on the
// current shape: one for lasso, rectangle and circle, two for the polygon, three for the star.
Node build_shape_clip_section(const ViewportShape& shape) {
  const auto kind = static_cast<std::uint8_t>(shape.shape.value);
  Node rows = Node::flex();
  rows.push_child(choice_row(kClipShape, shape.shape));
  // Compares by order, not by name: circle is 2, so star (3) and polygon (4) pass. A new kind
  // added after the circle would get the points row too.
  if (kind > static_cast<std::uint8_t>(ViewportShapeKind::Circle)) rows.push_child(int_row(kClipPoints, shape.point_count));
  // Of the two shapes with points, only the star has an inner radius, so the polygon (4) stops at
  // the points row.
  if (shape.shape.value == ViewportShapeKind::Star) rows.push_child(float_row(kClipInnerRadius, shape.star_inner_radius));
  return section("inspector.tool.shape_clip.shape", std::move(rows));
}

Node build_pixel_pencil_section(const PixelPencilTool& tool) {
  return rows_section("inspector.tool.pixel_pencil.section",
                      {int_row(kPencilGrow, tool.grow_pixels), choice_row(kPencilShape, tool.grow_shape)});
}

Node build_sampler_section(const SamplerTool& tool) {
  return rows_section("inspector.tool.sampler.section",
                      {choice_row(kSamplerSource, tool.source), int_row(kSamplerRadius, tool.average_radius)});
}

Node build_filter_mode_section(const FilterTool& tool) {
  return rows_section("inspector.tool.filter.mode_section", {choice_row(kFilterMode, tool.mode)});
}

Node build_decal_section(const DecalTool& tool) {
  return rows_section("inspector.tool.anchor.decal_section", {choice_row(kDecalOrientation, tool.orientation_mode)});
}

Node build_selection_element_row(const TrackedValue<MeshTopologyElement>& element) {
  return choice_row(kSelectionElement, element);
}

Node build_partial_visibility_element_row(const TrackedValue<MeshTopologyElement>& element) {
  return choice_row(kVisibilityElement, element);
}

Node build_fill_element_row(const TrackedValue<MeshTopologyElement>& element) { return choice_row(kFillElement, element); }

Node build_selection_operation_row(const TrackedValue<SelectionOperation>& operation) {
  return choice_row(kSelectionOperation, operation);
}

// The surface index is copied into each message here, so a click acts on the surface the section
// was built for, even if another one has become active since.
Node build_selection_actions_section(std::size_t surface) {
  Node grid = Node::container(2, 2);
  // The second field is the state to set: 1 selects all triangles and 0, in the next button,
  // clears them. Inverting has a message of its own without that field.
  grid.push_child(action_button("inspector.tool.selection.select_all", AppMessage::SetAllTriangleSelection{surface, 1}));
  grid.push_child(action_button("inspector.tool.selection.clear_selection", AppMessage::SetAllTriangleSelection{surface, 0}));
  grid.push_child(action_button("inspector.tool.selection.invert_selection", AppMessage::InvertTriangleSelection{surface}));
  return section("inspector.tool.selection.section", std::move(grid));
}

}  // namespace orvel
