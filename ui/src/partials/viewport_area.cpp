/*
 * Builds the editor's viewport area: a split container holding one or two panels, each a renderer
 * widget overlaid with buttons and, for 3D content, a camera gizmo. build_viewport_area reads the
 * panel layout and calls panel_node for each panel, which hands a slot number to the widgets it
 * creates. Their callbacks hold that slot rather than panel data, so they look the panel up again
 * in the state they meet when they run. Button, gizmo and projection input leaves as AppMessage
 * values carrying the slot, while drags of the split ratio go through the tracked value edit
 * callbacks.
 */
#include "ui/viewport_area.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/viewport_panel_widget.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/icon.h"
#include "toolkit/layout.h"
#include "toolkit/split_container.h"
#include "ui/popover.h"
#include "ui/state_access.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr std::uint16_t kHalfUnit = 0x80;  // half a spacing unit
constexpr std::int32_t kProjectionMenuWidth = 300;

// Red goes in the low byte and alpha in the high byte, so rgba(190, 70, 70, 255) gives 0xFF4646BE.
// Nothing is masked: a channel above 255 would spill into its neighbour.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

using model::PanelDistribution;
using model::ViewportSceneContent;

// The bounds test must come first, since an index can come from the distribution or from a slot
// captured earlier, and the panel list may be shorter. A missing panel counts as not 3D.
bool is_3d_panel(const EditorState& state, std::size_t i) {
  const auto& panels = state.model.layout.panels;
  return i < panels.size() && panels[i].content == ViewportSceneContent::Scene3d;
}

Node panel_button(std::string_view icon, FrameOutput output) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->click_output = std::move(output);
  Node node(std::move(button));
  // These icons exist only in the larger icon font; the default one would draw nothing.
  auto glyph = std::make_unique<Icon>(icon);
  glyph->icon_style = 1;
  node.push_child(Node(std::move(glyph)));
  return node;
}

Node camera_gizmo(std::size_t slot) {
  auto gizmo = std::make_unique<CameraGizmo>();
  // The source asks the app for the camera at each call instead of capturing one, so the gizmo
  // follows camera changes made after this tree was built.
  gizmo->camera_source = std::make_shared<const CameraGizmo::CameraSource>(
      [slot](AppDelegate* app) -> std::optional<GizmoCamera> { return GizmoCamera(gizmo_panel_camera(app, slot)); });
  gizmo->event_sink = std::make_shared<const CameraGizmo::EventSink>(
      [slot](const CameraGizmoEvent& event) { return gizmo_input_message(slot, event); });
  gizmo->axis_colors = {rgba(190, 70, 70, 255), rgba(85, 150, 80, 255), rgba(75, 100, 190, 255)};
  gizmo->line_width = 512;
  gizmo->handle_radius = 2048;
  gizmo->orthographic_on_select = true;
  Node node(std::move(gizmo));
  // Minimum and preferred size are set alike. Lengths here are fixed point with 256 steps to a
  // unit, hence the factor.
  node.min_override = node.preferred_override = Size2{kCameraGizmoSize * 256, kCameraGizmoSize * 256};
  return std::move(node).with_id("camera_gizmo");
}

Node button_column(const EditorState& state, std::size_t slot, bool panel_3d) {
  Node column = Node::container(1);
  // The cast is unchecked and relies on Node::container creating a FlexBox.
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, kHalfUnit};
  // With a single panel there is no close button, so the last panel cannot be closed from here.
  if (state.model.layout.panels.size() > 1)
    column.push_child(panel_button("inspector::viewport-close", send(AppMessage::ClosePanel{slot})));
  column.push_child(panel_button("app::camera_frame_reset", send(AppMessage::FramePanelContent{slot})));
  if (panel_3d) {
    // The popover content is a function of the state passed to it, so the menu shows the
    // projection in force when it is called, not the one seen by this build.
    auto content = std::make_shared<const std::function<Node(const EditorState&)>>(
        [slot](const EditorState& s) { return build_projection_selector(s, slot); });
    column.push_child(panel_button("app::camera_frame_object", open_popover(std::move(content), kProjectionMenuWidth, 0)));
  }
  return column;
}

Node panel_node(const EditorState& state, std::size_t i) {
  // For the one or two panels built here slot equals i; the cap of 4 acts only on larger indices.
  // The 3D test and the node id use i itself.
  const std::size_t slot = std::min<std::size_t>(i, 4);
  const bool panel_3d = is_3d_panel(state, i);

  Node row = Node::container(0);
  static_cast<FlexBox&>(*row.widget).spacing = SizeRef{0, kHalfUnit};
  row.align_x = 2;
  row.align_y = 0;
  if (panel_3d) row.push_child(camera_gizmo(slot));
  row.push_child(button_column(state, slot, panel_3d));

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::overlay();
  box->padding = SizeRef{0, 0x200};
  Node overlay(std::move(box));
  overlay.fill = {1, 1};
  overlay.push_child(std::move(row));

  Node panel(std::make_unique<ViewportPanelWidget>(slot, std::make_shared<const ViewportRendererSource>()));
  panel.fill = {1, 1};
  panel.push_child(std::move(overlay));
  return std::move(panel).with_id("v" + std::to_string(i));
}

// Plain functions, because the split ratio property takes its default, its bounds and its id text
// as function addresses.
float half() { return 0.5f; }
float zero() { return 0.0f; }
float one() { return 1.0f; }
std::string_view split_ratio_id_text() { return "panel_layout.split_ratio"; }

}  // namespace

Node build_viewport_area(const EditorState& state) {
  const model::PanelLayout& layout = state.model.layout;
  // The number of panels drawn follows the distribution, not panels.size(), which is why the
  // helpers check their index against the list.
  const std::size_t count = layout.distribution == PanelDistribution::Split ? 2 : 1;

  auto split = std::make_unique<SplitContainer>();
  Property<float> property;
  property.default_value = &half;
  property.min = PropertyBound<float>::computed(&zero);
  property.max = PropertyBound<float>::computed(&one);
  property.id_text = &split_ratio_id_text;
  // Id and value both come from the model's own ratio, which ties the drag edits to that field.
  property.id = layout.split_ratio.id;
  property.value = layout.split_ratio.value;
  split->property = property;
  split->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  split->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  split->binding.on_commit = PropertyCallback<float>(tracked_value_edit_end);
  split->gap = SizeRef{4 * 256, 0};
  split->divider_style = BoxStyleRef::background(0);
  split->ratio = layout.split_ratio.value;
  split->divider_thickness = 0;
  // The divider has no thickness of its own, so this margin of 18 units is what gives the pointer
  // something to grab.
  split->grab_margin = 18 * 256;
  split->min_ratio = kViewportSplitMinRatio;
  // A bare cast: the numeric values of split_direction have to agree with what the container reads
  // from vertical.
  split->vertical = static_cast<std::uint8_t>(layout.split_direction);

  Node area(std::move(split));
  area.fill = {1, 1};
  for (std::size_t i = 0; i < count; ++i) area.push_child(panel_node(state, i));
  return area;
}

Node build_projection_selector(const EditorState& state, std::size_t slot) {
  const auto& panels = state.model.layout.panels;
  // This parses as (slot exists and is not perspective) ? 0 : 1. A missing slot therefore shows as
  // perspective, and the values match the options below, where 1 is perspective and 0
  // orthographic.
  const std::uint8_t current = slot < panels.size() && !panels[slot].camera_3d.camera.projection.is_perspective() ? 0 : 1;

  Node choice = choice_buttons<std::uint8_t>(
      {ChoiceOption<std::uint8_t>::text(ui_text("camera.perspective"), 1),
       ChoiceOption<std::uint8_t>::text(ui_text("camera.orthographic"), 0)},
      ChoiceBinding<std::uint8_t>::callback(
          [slot](const std::uint8_t& expected) { return projection_option_selected(slot, expected); }, current),
      1, BoxStyleRef::surface(0));

  Node menu = Node::container(1);
  static_cast<FlexBox&>(*menu.widget).spacing = SizeRef{0, 0x200};
  menu.push_child(labeled_row(ui_text("camera.projection"), std::move(choice)));
  return menu;
}

// Returns a camera by value in every case. Without an editor state, or when the slot is missing or
// not 3D, the gizmo gets a default camera with a perspective projection, so its callback needs no
// error path.
model::ViewportCamera3D gizmo_panel_camera(const AppDelegate* app, std::size_t slot) {
  const EditorState* state = editor_state(app);
  if (state && is_3d_panel(*state, slot)) return state->model.layout.panels[slot].camera_3d;
  model::ViewportCamera3D fallback;
  fallback.camera.projection = model::ProjectionType::perspective(0.55850536f);
  return fallback;
}

std::unique_ptr<Message> gizmo_input_message(std::size_t slot, const CameraGizmoEvent& event) {
  return std::make_unique<AppMessage>(AppMessage::PanelCameraCommand{slot, event});
}

FrameOutput projection_option_selected(std::size_t slot, std::uint8_t expected) {
  return send(AppMessage::SetPanelProjection{slot, expected});
}

}  // namespace orvel
