/*
 * Builds the paint colour controls for the domains open to editing, and the menu that sets how the
 * picker looks. The number of such domains decides the form: none gives a notice, a single one in
 * a colour format gives the full picker, and otherwise each domain gets a row. Widgets edit a copy
 * of the primary colour, tied to the original by its id. The chart layout, slider mode and hex
 * field come from EditorState, and the menu asks for changes to them through AppMessages.
 */
#include "ui/color_section.h"

#include <memory>
#include <string>
#include <utility>

#include "application/translation.h"
#include "core/model/picked_color.h"
#include "core/state/app_message.h"
#include "toolkit/app_delegate.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/toggle.h"
#include "ui/app_builders.h"
#include "ui/color_widgets.h"
#include "ui/domain_color_swatch.h"
#include "ui/popover.h"
#include "ui/state_access.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

// Both are handed over by address as a property's id_text, so they stay plain functions without
// arguments. The views point at string literals and remain valid.
std::string_view primary_color_name() { return "paint_color.primary"; }
std::string_view grey_level_name() { return "[f32; 1]"; }

// Domains in any other format get a single grey slider from build_domain_color_row.
bool is_color_format(model::CanvasFormat format) {
  return format == model::CanvasFormat::ByteColor || format == model::CanvasFormat::FloatColor;
}

// The primary colour as the widgets edit it: a copy of the value under its id.
Property<model::PickedColor> primary_property(const model::Domain& domain) {
  // The borrow ends when this function returns, so the property takes the id and value out of the
  // cell and does not refer back to it.
  const auto colors = domain.paint_color.borrow();
  Property<model::PickedColor> property;
  property.id_text = &primary_color_name;
  property.id = colors->primary.id;
  property.value = colors->primary.value;
  return property;
}

// An empty node that claims free space. Put ahead of a sibling in a row or column, it pushes that
// sibling to the far edge.
Node flexible(std::uint8_t grow_x, std::uint8_t grow_y) {
  Node n;
  n.fill = {grow_x, grow_y};
  return n;
}

// Takes whole pixels and scales them to 1/256 px, so 200 becomes 51200. Setting the minimum as
// well as the preferred size keeps layout from shrinking the node.
Node sized(Node node, std::int32_t w, std::int32_t h) {
  node.min_override = Size2{w * 256, h * 256};
  node.preferred_override = Size2{w * 256, h * 256};
  return node;
}

// Lists the mask first and then the custom domains in their stored order, which is also the order
// of the rows. The pointers lead into the state, so use them only within the build and do not keep
// them.
std::vector<const model::Domain*> editable_domains(const EditorState& state) {
  std::vector<const model::Domain*> out;
  const model::DomainContainer& domains = state.model.domains;
  if (domains.mask.edit_enabled) out.push_back(&domains.mask);
  for (const model::Domain& d : domains.custom)
    if (d.edit_enabled) out.push_back(&d);
  return out;
}

// The layer gets a ColorChartMenu without any state; the menu looks the state up itself when it is
// asked for its children.
Node contextual_button() {
  return icon_button("app::contextual",
                     FrameOutput::open_layer(popup_layer("color_contextual", std::make_unique<ColorChartMenu>())));
}

Node full_picker(const EditorState& state, const model::Domain& domain) {
  const Property<model::PickedColor> primary = primary_property(domain);
  const PropertyBinding<model::PickedColor> binding = color_edit_binding<model::PickedColor>();
  const ColorChartLayout layout = color_chart_layout_from_byte(state.color_chart_kind);

  Node picker = Node::container(1);
  picker.fill = {1, 0};

  Node chart_row = Node::container(0);
  chart_row.fill = {1, 0};
  // The layout name is part of the id, so another layout gives the row another id and widget state
  // kept for one chart is not carried over to the next.
  chart_row.with_id(std::string("main_color_chart_container") + std::string(color_chart_layout_name(layout)));
  chart_row.push_child(flexible(1, 0));
  auto chart = std::make_unique<ColorChartControl<model::PickedColor>>();
  chart->binding = binding;
  chart->property = primary;
  chart->layout = layout;
  chart_row.push_child(sized(Node(std::move(chart)), 200, 200).with_id("main_color_picker"));
  // This column takes the space to the right of the chart. Its flexible middle node holds the menu
  // button at the top and the swap swatch at the bottom, and the flexible nodes within both rows
  // move them to the right edge.
  Node buttons = Node::container(1);
  buttons.fill = {1, 1};
  Node top = Node::container(0);
  top.fill = {1, 0};
  top.push_child(flexible(1, 0));
  top.push_child(contextual_button());
  Node bottom = Node::container(0);
  bottom.fill = {1, 0};
  bottom.push_child(flexible(1, 0));
  bottom.push_child(swap_colors_swatch());
  buttons.push_child(std::move(top));
  buttons.push_child(flexible(1, 1));
  buttons.push_child(std::move(bottom));
  chart_row.push_child(std::move(buttons));
  picker.push_child(std::move(chart_row));

  const ColorSliderMode mode = color_slider_mode_from_byte(state.color_sliders_kind);
  if (mode != ColorSliderMode::None) {
    const bool rgb = mode == ColorSliderMode::Rgb;
    Node sliders = Node::container(1);
    sliders.fill = {1, 0};
    sliders.with_id(rgb ? "rgb_slider" : "hsv_slider");
    // The first row set is RGB and the second HSV, both ending in alpha. With the HSV mode, rgb is
    // false, index 1 is used and the sliders are H, S, V, A. The id above changes with the same
    // flag.
    const std::pair<std::string_view, ColorChannel> rows[2][4] = {
        {{"R", ColorChannel::Red}, {"G", ColorChannel::Green}, {"B", ColorChannel::Blue}, {"A", ColorChannel::Alpha}},
        {{"H", ColorChannel::Hue}, {"S", ColorChannel::Saturation}, {"V", ColorChannel::Value}, {"A", ColorChannel::Alpha}},
    };
    for (const auto& row : rows[rgb ? 0 : 1]) sliders.push_child(build_color_slider_row(binding, primary, row.first, row.second));
    picker.push_child(std::move(sliders));
  }

  if (state.show_hex_color) {
    auto hex = std::make_unique<HexColorInput<model::PickedColor>>();
    // Only on_commit is set here, whereas the chart and sliders use the full edit binding.
    hex->binding.on_commit = PropertyCallback<model::PickedColor>(&color_edit_end<model::PickedColor>);
    hex->property = primary;
    // The text is filled from the same copy of the colour that the property holds, so the field
    // and the chart start out in agreement.
    hex->state.edit.set_text(format_hex_color(primary.value.rgba));
    Node hex_node(std::move(hex));
    hex_node.fill = {1, 0};
    picker.push_child(std::move(hex_node).with_id("hex_color_input"));
  }
  return picker;
}

std::unique_ptr<Message> hex_visibility_message(const Property<bool>& property) {
  return std::make_unique<AppMessage>(AppMessage::SetHexColorVisible{property.value});
}

// The message parameter is a plain function pointer and cannot capture anything; the chosen byte
// reaches it as its argument. chart_kind_output and slider_mode_output are written to fit this
// form.
Node choice_menu(std::vector<ChoiceOption<std::uint8_t>> options, std::uint8_t current,
                 FrameOutput (*message)(const std::uint8_t&)) {
  return choice_buttons(std::move(options), ChoiceBinding<std::uint8_t>::callback(message, current), 1);
}

FrameOutput chart_kind_output(const std::uint8_t& v) {
  return send(AppMessage::SetColorChartKind{v});
}
FrameOutput slider_mode_output(const std::uint8_t& v) {
  return send(AppMessage::SetColorSlidersKind{v});
}

}  // namespace

// Shows a colour format as a swatch and any other format as a slider from 0 to 1.
Node build_domain_color_row(std::string_view name, const model::Domain& domain) {
  const Property<model::PickedColor> primary = primary_property(domain);
  if (is_color_format(domain.format)) {
    const ColorTriple rgb = shown_rgb(primary.value.rgba);
    auto swatch = std::make_unique<ColorSwatch<model::PickedColor>>();
    swatch->binding = color_edit_binding<model::PickedColor>();
    swatch->property = primary;
    // The swatch displays an opaque colour made from the shown RGB, while stored keeps the
    // domain's real value, alpha included.
    swatch->property.value = picked_from_opaque_rgb(rgb[0], rgb[1], rgb[2]);
    swatch->stored = primary.value;
    return labeled_row(name, Node(std::move(swatch)));
  }
  auto slider = std::make_unique<PropertySlider>();
  slider->property.min = PropertyBound<float>::fixed(0.0f);
  slider->property.max = PropertyBound<float>::fixed(1.0f);
  // The red channel stands for the grey level. This works for values written by the commit below,
  // which gives red, green and blue the same number.
  slider->property.value = primary.value.rgba.r;
  slider->property.default_value = primary.value.rgba.r;
  slider->property.id_text = &grey_level_name;
  // The slider's float property is not given the colour's id, so the closure carries it by value.
  // The commit runs later and must not rely on the domain reference.
  const UniqueId target = primary.id;
  slider->binding.on_commit = PropertyCallback<float>(PropertyCallback<float>::Closure([target](const Property<float>& p) {
    const float v = p.value;
    // Fills all colour forms from one level so that they agree: 0.5 gives rgba 0.5, 0.5, 0.5, 1
    // and hsv 0, 0, 0.5, with hsl converted from that rgba. Alpha becomes 1 whatever it was
    // before.
    model::PickedColor grey;
    grey.rgba = {v, v, v, 1.0f};
    grey.hsv = {0.0f, 0.0f, v};
    const ColorTriple hsl = linear_rgba_to_okhsl({v, v, v, 1.0f});
    grey.hsl = {hsl[0], hsl[1], hsl[2]};
    // The payload is a whole PickedColor, not the slider's float, because the id names the primary
    // colour and std::any must be read back as the exact type stored.
    return std::unique_ptr<Message>(std::make_unique<PropertyMessage>(std::any(grey), target, property_tag::kCommit));
  }));
  return labeled_row(name, Node(std::move(slider)));
}

Node build_color_section(const EditorState& state) {
  const std::vector<const model::Domain*> domains = editable_domains(state);
  if (domains.empty()) {
    Node row = label_row_node(ui_text("inspector.tool.color.chart.no_editable_domains"));
    row.fill[0] = 1;
    return row;
  }
  // The empty case has returned by now, so the first element exists. A single domain without a
  // colour format gets the same grey row it would have in the list below.
  if (domains.size() == 1) {
    if (is_color_format(domains[0]->format)) return full_picker(state, *domains[0]);
    return build_domain_color_row(domains[0]->name.view(), *domains[0]);
  }
  Node column = Node::container(1);
  column.fill = {1, 0};
  for (const model::Domain* d : domains) column.push_child(build_domain_color_row(d->name.view(), *d));
  return column;
}

Node build_color_inspector_section(const EditorState& state) { return build_color_section(state); }

// The result holds a list in every case. A missing app, or one from which no EditorState can be
// had, gives an empty list and not an empty optional.
std::optional<std::vector<Node>> ColorChartMenu::build_children(AppDelegate* app, const NodeAddress&) {
  if (!app) return std::vector<Node>{};
  auto nodes = build_color_chart_menu(app->as_any());
  return nodes ? std::move(nodes) : std::vector<Node>{};
}

std::optional<std::vector<Node>> build_color_chart_menu(AnyRef any_state) {
  const EditorState* state = editor_state(any_state);
  if (!state) return std::nullopt;
  using Option = ChoiceOption<std::uint8_t>;
  std::vector<Option> charts;
  const char* chart_keys[] = {"inspector.tool.color.chart.hsv_ring", "inspector.tool.color.chart.value_saturation",
                              "inspector.tool.color.chart.hue_saturation", "inspector.tool.color.chart.value_disc",
                              "inspector.tool.color.chart.luminance_disc"};
  // The position doubles as the byte sent when an option is chosen, so the third key sends 2.
  // Reordering the keys would change what each label selects, and the loop bound must match the
  // number of keys.
  for (std::uint8_t i = 0; i < 5; ++i) charts.push_back(Option::text(ui_text(chart_keys[i]), i));
  std::vector<Option> sliders;
  // The options appear in reading order, not in order of their bytes: none is 2, RGB is 0 and HSV
  // is 1. These bytes are compared with color_sliders_kind, so keep each with its label when
  // moving a line.
  sliders.push_back(Option::text(ui_text("inspector.tool.color.sliders.none"), 2));
  sliders.push_back(Option::text(ui_text("inspector.tool.color.sliders.rgb"), 0));
  sliders.push_back(Option::text(ui_text("inspector.tool.color.sliders.hsv"), 1));

  Node hex_row = Node::container(0);
  hex_row.push_child(Node(std::make_unique<Label>(ui_text("inspector.tool.color.hex_color"))));
  auto toggle = std::make_unique<Switch>();
  // The switch starts from the current state and needs no property id, since
  // hex_visibility_message reads only the value.
  toggle->property.value = state->show_hex_color;
  toggle->property.default_value = state->show_hex_color;
  toggle->property.id_text = &bool_property_name;
  toggle->binding.on_commit = PropertyCallback<bool>(&hex_visibility_message);
  hex_row.push_child(Node(std::move(toggle)));

  Node column = Node::container(1);
  column.push_child(choice_menu(std::move(charts), state->color_chart_kind, &chart_kind_output));
  column.push_child(Node::separator());
  column.push_child(choice_menu(std::move(sliders), state->color_sliders_kind, &slider_mode_output));
  column.push_child(Node::separator());
  column.push_child(std::move(hex_row));

  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::panel_box();
  Node framed(std::move(frame));
  framed.push_child(std::move(column));
  std::vector<Node> out;
  out.push_back(std::move(framed).with_id("color_chart_contextual"));
  return out;
}

std::string_view bool_property_name() { return "bool"; }

// Unlike hex_visibility_message, this addresses its change by the property's id, so the caller
// must have set that id. The payload is stored as a bool and has to be read back as one.
std::unique_ptr<Message> commit_bool_property(const Property<bool>& property) {
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, property_tag::kCommit);
}

// Passes the section builder itself, not a finished tree, so the popover uses the same choice
// between notice, picker and rows as the inspector.
FrameOutput open_color_popover() { return open_popover(popover_content(&build_color_section), 300, 0); }

}  // namespace orvel
