/*
 * Opens a modal layer that asks for one line of text, with Cancel and Confirm buttons. The line
 * edit posts its changes to the view's address, where handle_node_message stores them in the
 * view's property. Each build prepares the confirm output from that property, so the button
 * carries the text stored at that time. Cancel only closes the layer, and the commit callback's
 * message is never sent.
 */
#include "toolkit/string_input_modal.h"

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/line_edit.h"

namespace orvel {
namespace {

constexpr SizeRef kOneUnit{0, 0x100};

Node grow(Node node) { return grown(std::move(node), 1, 0); }

Node centred_label(std::string_view text) {
  auto label = std::make_unique<Label>(text);
  label->h_align = 1;
  return grow(Node(std::move(label)));
}

// Click output and shortcut are both optional; a button given neither is still laid out and
// labelled.
Node button(std::string_view id, BoxStyleRef style, std::optional<FrameOutput> click,
            std::optional<KeyShortcut> shortcut, std::string_view text) {
  auto b = std::make_unique<Button>();
  b->style = style;
  b->padding = kOneUnit;
  b->click_output = std::move(click);
  b->shortcut = shortcut;
  Node node = grow(Node(std::move(b)).with_id(id));
  node.push_child(centred_label(text));
  return node;
}

Node flex(std::uint8_t direction) { return grow(flex_box(direction, kOneUnit)); }

}  // namespace

FrameOutput StringInputView::handle_node_message(const Message& message) {
  receive_property_message(property, message);
  return {};
}

// Carries the text entered so far into a view that replaces an earlier one. If the previous state
// is not a string property, the view keeps the value it was created with.
void StringInputView::take_state(AnyMut previous) {
  if (const auto* old = previous.get<Property<std::string>>()) property = *old;
}

std::optional<std::vector<Node>> StringInputView::build_children(AppDelegate*, const NodeAddress& address) {
  auto title_label = std::make_unique<Label>(title);
  title_label->color = ColorRef::text_role(1);
  title_label->text_style = 1;
  title_label->h_align = 0;

  PropertyBinding<std::string> field_binding;
  // The field's binding is separate from the view's: it brings edits back to this view, while the
  // view's own binding is used only for Confirm.
  field_binding.target = address;
  field_binding.on_commit = PropertyCallback<std::string>(&make_property_message<std::string>);
  auto field = std::make_unique<LineEdit>(property, std::move(field_binding));
  field->controller.max_chars = 120;
  field->controller.alignment = 0;
  field->controller.font_index = 0;
  field->background = BoxStyleRef::surface(0);
  field->padding = kOneUnit;
  field->size_font_index = 0;

  std::optional<FrameOutput> confirm;
  std::optional<KeyShortcut> confirm_key;
  // The Enter shortcut is set together with the output, so without a commit callback neither the
  // button nor the key has anything to do.
  if (binding.on_commit) {
    confirm = emit(binding, (*binding.on_commit)(property));
    // Closing travels in the same output as the commit message, so one click does both.
    confirm->layer_ops.push_back(LayerOp::close());
    confirm_key = KeyShortcut{static_cast<std::uint32_t>(Key::Enter)};
  }
  Node buttons = flex(0);
  buttons.push_child(button("cancel_button", BoxStyleRef::overlay(), FrameOutput::close_layer(),
                            KeyShortcut{static_cast<std::uint32_t>(Key::Escape)}, "Cancel"));
  buttons.push_child(button("confirm_button", BoxStyleRef::surface(0), std::move(confirm), confirm_key,
                            "Confirm"));

  Node column = flex(1);
  column.push_child(grow(Node(std::move(title_label))));
  column.push_child(grow(Node(std::move(field)).with_id("textfield")));
  column.push_child(std::move(buttons));

  auto panel_box = std::make_unique<PaddedBox>();
  panel_box->style = BoxStyleRef::panel_box();
  panel_box->padding = kOneUnit;
  panel_box->block_pointer = false;
  Node panel = grow(Node(std::move(panel_box)));
  // The width is set as both minimum and preferred size, so short text does not make the panel
  // narrower.
  panel.min_override = panel.preferred_override = Size2{300 * 256, 0};
  panel.push_child(std::move(column));

  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

FrameOutput string_input_modal(std::string_view title, std::string initial,
                               PropertyCallback<std::string> on_commit) {
  auto view = std::make_unique<StringInputView>();
  view->binding.on_commit = std::move(on_commit);
  view->title = std::string(title);
  // The default copies the initial text before the next line moves it into the value; in the
  // opposite order the default would be taken from a moved-from string.
  view->property.default_value = initial;
  view->property.value = std::move(initial);
  view->property.id_text = [] { return std::string_view("std::string"); };
  // The layer takes ownership of the view, so the view's fields must be filled in before this
  // point.
  Layer layer("string_input_modal", std::move(view));
  layer.placement = 1;
  layer.input_policy = InputPolicy::kModal;
  layer.animation_timing = {0.05f, 0.05f, 0.15f};
  layer.animate_rebuilds = 0;
  return FrameOutput::open_layer(std::move(layer));
}

}  // namespace orvel
