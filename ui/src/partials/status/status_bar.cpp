/*
 * Builds the status bar: the active surface and layer, the radius and flow button, undo and redo,
 * and the camera button at the far end. It also builds the inspector toolbar buttons. All of it is
 * made afresh from the EditorState passed in, and clicks leave as messages or open popovers whose
 * content comes from the popup builders. The layer palette is shared through
 * active_layer_palette_color, so other views can match the bar's colours.
 */
#include <array>
#include <memory>
#include <string>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/widgets.h"
#include "ui/popover.h"
#include "ui/status_bar.h"
#include "partials/app_output.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

constexpr std::int32_t kPopoverWidth = 300;

// Packs red into the lowest byte and alpha into the highest: (90, 200, 250, 255) becomes
// 0xFFFAC85A. Channels must not exceed 255, or they spill into the next one.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

constexpr std::array<std::uint32_t, 6> kLayerPalette{
    rgba(90, 200, 250, 255), rgba(255, 175, 60, 255), rgba(120, 220, 120, 255),
    rgba(230, 100, 120, 255), rgba(180, 130, 255, 255), rgba(255, 220, 80, 255),
};

Node label_node(std::string text) {
  Node node(std::make_unique<Label>(text));
  node.with_id(text);
  return node;
}

// The length is one theme unit and the thickness a fixed 256, which is 1 in the 1/256 steps of
// plain sizes; only the length follows the theme.
Node bar_separator() {
  auto line = std::make_unique<Separator>();
  line->vertical = true;
  line->extend = false;
  line->length = SizeRef{0, 0x100};
  line->thickness = SizeRef{256, 0};
  line->color = ColorRef::surface();
  return Node(std::move(line));
}

// Here the thickness has both parts, a fixed 1 plus one theme unit, which makes the bar wider than
// the separators and gives the colour room to show.
Node layer_color_bar(std::size_t layer_index) {
  auto line = std::make_unique<Separator>();
  line->vertical = true;
  line->extend = false;
  line->length = SizeRef{0, 0};
  line->thickness = SizeRef{256, 0x100};
  line->color = ColorRef::rgba(active_layer_palette_color(layer_index));
  return Node(std::move(line)).with_id("active_layer_color");
}

// What the bar says about the active surface: nothing without one (or for an index out of
// range), the name alone without a texture set, else the layer colour bar and the layer.
void push_active_surface(Node& row, const EditorState& editor) {
  const auto& container = editor.model.surfaces;
  // Indices in the model can be missing or out of date, so each one is checked against its list
  // before use.
  if (!container.active_surface_idx || *container.active_surface_idx >= container.surfaces.size()) return;
  const auto& surface = container.surfaces[*container.active_surface_idx];
  if (!surface.texture_set_idx) {
    row.push_child(label_node(surface.name));
    return;
  }
  // A texture set index out of range adds nothing at all, not even the surface name.
  if (*surface.texture_set_idx >= editor.model.texture_sets.size()) return;
  const auto& set = editor.model.texture_sets[*surface.texture_set_idx];
  // Without an active layer the bar takes the colour of layer 0, and the label then shows only the
  // surface name.
  row.push_child(layer_color_bar(set.active_layer_idx.value_or(0)));
  if (!set.active_layer_idx || *set.active_layer_idx >= set.layers.size()) {
    row.push_child(label_node(surface.name));
    return;
  }
  const std::size_t index = *set.active_layer_idx;
  const auto& layer = set.layers[index];
  // Surface "Body" with layer 2 named "Base" at 1024 by 1024 reads "Body — Layer 2 (Base) @
  // 1024x1024". The layer number counts from zero, and the brackets go away when the layer has no
  // name.
  std::string text = surface.name + " \u2014 Layer " + std::to_string(index);
  if (!layer.name.empty()) text += " (" + layer.name + ")";
  text += " @ " + std::to_string(layer.resolution[0]) + "x" + std::to_string(layer.resolution[1]);
  row.push_child(label_node(std::move(text)));
}

Node radius_flow_button() {
  Node content = Node::container(0);
  auto& flex = static_cast<FlexBox&>(*content.widget);
  flex.spacing = SizeRef{0, 0x100};
  flex.cross_align = 1;
  content.push_child(Node(std::make_unique<Icon>("app::radius")));
  content.push_child(Node(std::make_unique<Label>(ui_text_or_key("status.radius_flow"))));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  // The popover gets the builder function rather than a finished node, so this button needs no
  // editor state of its own.
  button->click_output = open_popover(popover_content(build_radius_flow_popup), kPopoverWidth, 0);
  Node node(std::move(button));
  node.push_child(std::move(content));
  return std::move(node).with_id("radius_flow_button");
}

Node camera_controls_button(const EditorState& editor) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->padding = SizeRef{0, 0};
  button->click_output = open_popover(popover_content(build_camera_controls_popup), kPopoverWidth, 0);
  Node node(std::move(button));
  node.push_child(Node(std::make_unique<Label>(ui_text_or_key("status.camera_controls") + " : " +
                                               camera_controls_summary(editor))));
  return std::move(node).with_id("camera_controls_button");
}

// Either form fills the height; only the horizontal one also claims the spare width of the row.
Node grower(bool horizontal) {
  Node node(std::make_unique<Empty>());
  node.fill = {static_cast<std::uint8_t>(horizontal ? 1 : 0), 1};
  return node;
}

FrameOutput history_output(std::uint64_t kind) {
  return FrameOutput::message(std::make_unique<HistoryMessage>(kind, 1));
}

// Draws one resolved box style over its node's whole rectangle, after the node's widget.
class OutlineDecoration final : public NodeHook {
 public:
  // The style is resolved by the caller and kept by value, so the hook needs no theme when
  // painting, and a changed theme shows only once the button is built again.
  explicit OutlineDecoration(BoxStyle box) : style(box) {}
  BoxStyle style;

  // A cloned node needs its own copy of the hook, as hooks are held by unique_ptr.
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<OutlineDecoration>(*this); }
  void paint(Painter& painter) override {
    painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, style);
  }
};

struct InspectorButtonLook {
  const char* identity;
  const char* icon;
};
// The position in this table is the inspector index that ToggleInspector carries and
// open_inspector is compared with, so reordering the rows would put the wrong icon on a button.
// The identity becomes the node's id.
constexpr std::array<InspectorButtonLook, 5> kInspectorButtons{{
    {"Tool", "inspector::tool"},
    {"Layer", "inspector::layer"},
    {"Scene", "inspector::scene"},
    {"View", "inspector::viewport"},
    {"Doc", "inspector::document"},
}};

}  // namespace

Node inspector_toolbar_button(const EditorState& editor, std::uint8_t index, const Theme* theme) {
  // An index past the end takes the last look: 7 becomes min(7, 4) = 4, the "Doc" entry.
  const InspectorButtonLook& look = kInspectorButtons[std::min<std::size_t>(index, kInspectorButtons.size() - 1)];
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::surface(0);
  button->padding = SizeRef{0, 0x100};
  button->click_output = send(AppMessage::ToggleInspector{index});
  Node node(std::move(button));
  // The inspector icons exist only in the large icon font.
  auto icon = std::make_unique<Icon>(look.icon);
  icon->icon_style = 1;
  node.push_child(Node(std::move(icon)));
  // Minimum and preferred size are the same, 65 by 30 in steps of 1/256, so the button does not
  // depend on the size of its icon.
  node.min_override = node.preferred_override = Size2{65 * 256, 30 * 256};
  if (index == editor.open_inspector) {
    // Without a theme, or when it lacks this outline, a default BoxStyle is used and the hook is
    // still added.
    const std::optional<BoxStyle> outline = theme ? theme->outline_style(OutlineStyle::AccentOutline) : std::nullopt;
    node.paint_hooks.push_back(std::make_unique<OutlineDecoration>(outline.value_or(BoxStyle{})));
  }
  return std::move(node).with_id(look.identity);
}

std::uint32_t active_layer_palette_color(std::size_t layer_index) {
  // The colours repeat after six layers: layer 7 gives 7 % 6 = 1, the second colour.
  return kLayerPalette[layer_index % kLayerPalette.size()];
}

Node build_status_bar(const EditorState& editor) {
  Node row = Node::container(0);
  static_cast<FlexBox&>(*row.widget).spacing = SizeRef{0, 0x100};
  // The row spans the bar, so the growing spacer has room to push the camera button right.
  row.fill = {1, 0};
  push_active_surface(row, editor);
  row.push_child(bar_separator());
  row.push_child(radius_flow_button());
  row.push_child(bar_separator());
  // With nothing to undo or redo the button is left out, not greyed, so the entries after it shift
  // along the row.
  if (!editor.history.undo.empty())
    row.push_child(icon_button("app::history_undo", history_output(HistoryMessage::Undo)).with_id("undo_button"));
  if (!editor.history.redo.empty()) row.push_child(icon_button("app::history_redo", history_output(HistoryMessage::Redo)));
  // This spacer takes the leftover width between the history buttons and the camera button; the
  // one after the camera button claims no spare width, so the button stays at the far end.
  row.push_child(grower(true));
  row.push_child(camera_controls_button(editor));
  row.push_child(grower(false));

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(1);
  box->padding = SizeRef{0, 0x80};
  Node bar(std::move(box));
  bar.push_child(std::move(row));
  return std::move(bar).with_id("status_bar");
}

}  // namespace orvel
