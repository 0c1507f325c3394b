/*
 * Builds the popup colour editor and relays its edits to the property that opened it.
 * open_color_modal copies the colour into the modal's state, and build_children binds a chart,
 * four sliders and a hex field to the modal's own address. Their PropertyMessages arrive in
 * handle_node_message, which updates state.working and then calls the matching callback of the
 * outer binding. The two buttons send ColorModalDismiss, which ends the edit and closes the layer.
 */
#include <utility>

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/layer.h"
#include "ui/color_widgets.h"

namespace orvel {
namespace {

// Puts a copy of the value in the message with the property's id. The id and the tag are what
// handle_node_message uses to accept and sort edits.
template <class V>
std::unique_ptr<Message> color_edit(const Property<V>& property, std::uint8_t tag) {
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, tag);
}

// Takes whole pixels and stores 1/256 px, so 200 becomes 51200. Minimum and preferred size are set
// alike.
Node fixed_node(Node node, std::int32_t w, std::int32_t h) {
  node.min_override = Size2{w * 256, h * 256};
  node.preferred_override = Size2{w * 256, h * 256};
  return node;
}

}  // namespace

template <class V>
std::unique_ptr<Message> color_edit_begin(const Property<V>& property) {
  return color_edit(property, property_tag::kBegin);
}
template <class V>
std::unique_ptr<Message> color_edit_change(const Property<V>& property) {
  return color_edit(property, property_tag::kChange);
}
template <class V>
std::unique_ptr<Message> color_edit_end(const Property<V>& property) {
  return color_edit(property, property_tag::kCommit);
}

// Carries the working colour, the colour to restore and the pending flag over from a previous
// modal's state. Without it a replaced modal would fall back to the colours it was built with.
template <class V>
void ColorModal<V>::take_state(AnyMut previous) {
  if (const ColorModalState<V>* old = previous.get<ColorModalState<V>>()) state = *old;
}

template <class V>
FrameOutput ColorModal<V>::handle_node_message(const Message& message) {
  FrameOutput out;
  // Reads state.working at the moment of the call, so the state has to be updated before sending.
  // Results are appended, which lets one message produce several, and an unset callback is
  // skipped.
  const auto send = [&](const std::optional<PropertyCallback<V>>& callback) {
    if (!callback) return;
    FrameOutput sent = emit(binding, (*callback)(state.working));
    for (auto& m : sent.messages) out.messages.push_back(std::move(m));
    for (auto& m : sent.node_messages) out.node_messages.push_back(std::move(m));
  };
  if (const auto* dismiss = message_as<ColorModalDismiss>(message)) {
    // Cancel reports a commit even if no edit is open, because the outer property may have
    // followed earlier edits and must get the initial colour back. Confirm commits only an edit
    // still open; a finished one has been committed already.
    const bool finish = dismiss->cancel || state.pending;
    if (dismiss->cancel) state.working = state.initial;
    if (finish) {
      state.pending = false;
      send(binding.on_commit);
    }
    out.layer_ops.push_back(LayerOp::close());
    return out;
  }
  const auto* change = message_as<PropertyMessage>(message);
  // Messages for another property id are dropped, so a stray edit can't alter the working colour.
  if (!change || change->id != state.working.id) return out;
  // A payload of another type leaves the colour as it is, but the tag below is still acted on.
  if (const V* value = change->value_as<V>(); value && !(*value == state.working.value)) state.working.value = *value;
  switch (change->tag) {
    case property_tag::kBegin:
      // pending stays set from begin to commit. If the modal is dismissed in between, the missing
      // commit is sent then.
      state.pending = true;
      send(binding.on_begin);
      break;
    case property_tag::kChange: send(binding.on_change); break;
    case property_tag::kCommit:
      state.pending = false;
      send(binding.on_commit);
      break;
    default: break;
  }
  return out;
}

// Builds the whole content from state.working, so a rebuild brings the chart, sliders and hex
// field to the same colour.
template <class V>
std::optional<std::vector<Node>> ColorModal<V>::build_children(AppDelegate*, const NodeAddress& address) {
  PropertyBinding<V> child_binding = color_edit_binding<V>();
  // Edits go to the modal's own node and not straight to the outer property. This is what lets the
  // modal keep its working copy and undo it on Cancel.
  child_binding.target = address;
  const Property<V>& working = state.working;

  Node column = Node::container(1);
  column.fill = {1, 0};

  Node chart_row = Node::container(0);
  chart_row.fill = {1, 0};
  // The same spacer is placed on both sides of the chart, so they share the spare width equally
  // and keep it in the middle.
  const auto flexible = [] {
    Node n = fixed_node(Node(), 10, 20);
    n.fill = {1, 0};
    return n;
  };
  chart_row.push_child(flexible());
  auto chart = std::make_unique<ColorChartControl<V>>();
  chart->binding = child_binding;
  chart->property = working;
  chart->layout = ColorChartLayout::HRingSVSquare;
  chart_row.push_child(fixed_node(Node(std::move(chart)), 200, 200).with_id("color_modal_chart"));
  chart_row.push_child(flexible());
  column.push_child(std::move(chart_row));
  column.push_child(Node());

  Node sliders = Node::container(1);
  sliders.with_id("color_modal_sliders");
  sliders.min_override = Size2{300 * 256, 0};
  sliders.preferred_override = Size2{300 * 256, 0};
  sliders.fill = {1, 0};
  sliders.push_child(build_color_slider_row(child_binding, working, "R", ColorChannel::Red));
  sliders.push_child(build_color_slider_row(child_binding, working, "G", ColorChannel::Green));
  sliders.push_child(build_color_slider_row(child_binding, working, "B", ColorChannel::Blue));
  sliders.push_child(build_color_slider_row(child_binding, working, "A", ColorChannel::Alpha));
  column.push_child(std::move(sliders));

  auto hex = std::make_unique<HexColorInput<V>>();
  hex->binding = child_binding;
  hex->property = working;
  // Starting text for a new field. When an earlier field's state is handed over,
  // HexColorInput::take_state replaces it with the text being edited.
  hex->state.edit.set_text(format_hex_color(ColorForm<V>::rgba(working.value)));
  Node hex_node = fixed_node(Node(std::move(hex)), 300, 30);
  hex_node.fill = {1, 0};
  column.push_child(std::move(hex_node).with_id("color_modal_hex_input"));

  Node line = Node::separator();
  line.fill = {1, 0};
  column.push_child(std::move(line));

  Node buttons = Node::container(0);
  buttons.fill = {1, 0};
  // Both buttons send the same message type to the modal; the cancel flag alone tells them apart.
  const auto button = [&](std::string_view label, bool cancel, std::string_view id) {
    Node b = text_button(label, FrameOutput::node_message(std::make_unique<ColorModalDismiss>(cancel), address));
    b.fill = {1, 0};
    return std::move(b).with_id(id);
  };
  buttons.push_child(button("Cancel", true, "color_modal_cancel"));
  buttons.push_child(button("Confirm", false, "color_modal_confirm"));
  column.push_child(std::move(buttons));

  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::background(2);
  frame->padding = SizeRef{0, 0x100};
  frame->block_pointer = true;
  Node framed(std::move(frame));
  framed.fill = {1, 0};
  framed.push_child(std::move(column));
  std::vector<Node> out;
  out.push_back(std::move(framed));
  return out;
}

// shown gives the property and the colour to start from, while initial is the colour Cancel goes
// back to. They differ when the caller already displays something other than the stored colour.
template <class V>
FrameOutput open_color_modal(const PropertyBinding<V>& binding, const Property<V>& shown, const V& initial) {
  auto modal = std::make_unique<ColorModal<V>>();
  modal->binding = binding;
  modal->state.working = shown;
  // Copying the whole property first keeps its id. Cancel assigns initial to working as a whole,
  // and edits are matched by that id.
  modal->state.initial = shown;
  modal->state.initial.value = initial;
  return FrameOutput::open_layer(popup_layer("color_modal", std::move(modal)));
}

// Instantiates the templates for one colour type, since their bodies are visible only in this
// source file. A further type needs another use of the macro before the #undef.
#define ORVEL_COLOR_MODAL(V)                                                                 \
  template std::unique_ptr<Message> color_edit_begin(const Property<V>&);                    \
  template std::unique_ptr<Message> color_edit_change(const Property<V>&);                   \
  template std::unique_ptr<Message> color_edit_end(const Property<V>&);                      \
  template class ColorModal<V>;                                                              \
  template FrameOutput open_color_modal(const PropertyBinding<V>&, const Property<V>&, const V&);
ORVEL_COLOR_MODAL(model::PickedColor)
ORVEL_COLOR_MODAL(model::Color)
#undef ORVEL_COLOR_MODAL

}  // namespace orvel
