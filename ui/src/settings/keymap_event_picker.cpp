/*
 * Implements the popup that edits one keymap binding, and a second popup with an on-screen
 * keyboard for choosing its key. The constructor spreads the binding over separate properties, the
 * controls commit changes back to the picker as property messages, and binding() joins the
 * properties into a binding again for the apply button. The keyboard popup shares no object with
 * the picker: it knows the id of selected_keycode and the picker's address, and sends its choice
 * there. The keymap itself changes only through the Set, Unbind and Reset messages, which carry
 * the identifier the picker was opened with.
 */
#include "ui/keymap_event_picker.h"

#include <array>
#include <utility>
#include <vector>

#include "core/settings/keymap_message.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/toggle.h"
#include "toolkit/widgets.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

using settings::KeymapBinding;

Node line() {
  auto separator = std::make_unique<Separator>();
  separator->extend = false;
  Node node(std::move(separator));
  node.fill = {1, 0};
  return node;
}

// Keeps just the first line of the text: "Save\nnow" becomes "Save". Without a line break
// find_first_of returns npos, and substr then takes the whole text.
Node text_label(std::string_view text, ColorRef color, std::uint8_t style) {
  auto label = std::make_unique<Label>(text.substr(0, text.find_first_of("\r\n")));
  label->color = color;
  label->text_style = style;
  label->h_align = 1;
  return Node(std::move(label));
}

Node button(std::string_view text, BoxStyleRef style, FrameOutput output) {
  auto widget = std::make_unique<Button>();
  widget->style = style;
  widget->click_output = std::move(output);
  Node node(std::move(widget));
  node.push_child(text_label(text, ColorRef::text_role(1), 1));
  node.fill = {1, 0};
  return node;
}

// The first key labels the enumerator with index 0, the second index 1 and so on, so a key list
// must follow the order of its enum. Picks are addressed to the node at target, and an empty frame
// leaves the group without one.
template <class E>
Node choice(std::uint64_t layout_kind, std::initializer_list<std::string_view> keys, const Property<E>& property,
            const NodeAddress& target, BoxStyleRef highlight, std::optional<BoxStyleRef> frame) {
  return choice_buttons(indexed_options<E>(keys, app_text), ChoiceBinding<E>::to_node(property, target),
                        layout_kind, frame, highlight);
}

// The target makes the committed value go to the picker node, whose handle_node_message stores it,
// rather than into the settings.
Node flag_switch(const Property<bool>& property, const NodeAddress& target) {
  auto toggle = std::make_unique<Toggle>();
  toggle->binding.target = target;
  toggle->binding.on_commit = PropertyCallback<bool>(&make_property_message<bool>);
  toggle->property = property;
  return Node(std::move(toggle));
}

// T is deduced from the value alone, and captureless lambdas convert to the name pointer. For
// selected_keycode the type has to be spelled out, as std::nullopt would deduce nullopt_t.
template <class T>
Property<T> picker_property(T value, std::string_view (*name)()) {
  Property<T> property;
  property.id_text = name;
  property.value = std::move(value);
  return property;
}

// The caption is just what the button shows; the code is what a press stores. Changing a caption
// is harmless to bindings, changing a code is not.
struct Cell {
  const char* caption;
  std::uint32_t code;
};

// Five rows of thirteen cells; a null caption is an empty cell.
constexpr std::array<std::array<Cell, 13>, 5> kKeyboard{{
    {{{"Esc", 41}, {"1", 30}, {"2", 31}, {"3", 32}, {"4", 33}, {"5", 34}, {"6", 35}, {"7", 36}, {"8", 37},
      {"9", 38}, {"0", 39}, {"-", 45}, {"Bsp", 42}}},
    {{{"Tab", 43}, {"Q", 20}, {"W", 26}, {"E", 8}, {"R", 21}, {"T", 23}, {"Y", 28}, {"U", 24}, {"I", 12},
      {"O", 18}, {"P", 19}, {"[", 47}, {"]", 48}}},
    {{{nullptr, 0}, {"A", 4}, {"S", 22}, {"D", 7}, {"F", 9}, {"G", 10}, {"H", 11}, {"J", 13}, {"K", 14},
      {"L", 15}, {nullptr, 0}, {nullptr, 0}, {"Enter", 40}}},
    {{{nullptr, 0}, {nullptr, 0}, {"Z", 29}, {"X", 27}, {"C", 6}, {"V", 25}, {"B", 5}, {"N", 17}, {"M", 16},
      {",", 54}, {".", 55}, {nullptr, 0}, {nullptr, 0}}},
    {{{"Del", 76}, {"Home", 74}, {"End", 77}, {nullptr, 0}, {"Spc", 44}, {nullptr, 0}, {nullptr, 0},
      {nullptr, 0}, {"Left", 80}, {"Up", 82}, {"Down", 81}, {"Right", 79}, {nullptr, 0}}},
}};

// Centred; a press outside closes it without applying anything.
Layer picker_layer(std::string name, std::unique_ptr<Widget> root) {
  Layer layer = popup_layer(std::move(name), std::move(root));
  layer.placement = 1;
  return layer;
}

// Appends the close to an output that already carries a message, so one click both sends the
// message and closes the layer.
FrameOutput with_close(FrameOutput output) {
  output.layer_ops.push_back(LayerOp::close());
  return output;
}

}  // namespace

// Reverses mouse_button_to_picker for the three buttons. The default branch is also the normal
// path for PickLeft.
settings::MouseButton picker_to_mouse_button(KeymapPickerMouseButton button) {
  switch (button) {
    case KeymapPickerMouseButton::PickMiddle:
      return settings::MouseButton::Middle;
    case KeymapPickerMouseButton::PickRight:
      return settings::MouseButton::Right;
    default:
      return settings::MouseButton::Left;
  }
}

// The two numberings differ: a stored code of 1 is right and 2 is middle, while the picker offers
// left, middle, right. A cast would swap the last two, so the mapping is written out.
KeymapPickerMouseButton mouse_button_to_picker(std::uint32_t index) {
  if (index == 1) return KeymapPickerMouseButton::PickRight;
  if (index == 2) return KeymapPickerMouseButton::PickMiddle;
  return KeymapPickerMouseButton::PickLeft;
}

// Properties start with defaults, and the binding then overwrites those it has values for. A
// single key with code 4 gives the button category, the keyboard device and key 4, leaving the
// mouse button at left. A disabled binding matches neither branch, so the picker opens in the
// keyboard category with no key chosen.
KeymapEventPicker::KeymapEventPicker(const KeymapBinding& binding, std::string id)
    : selected_keycode(picker_property<std::optional<std::uint32_t>>(
          std::nullopt, [] { return std::string_view("keymap_event_picker_modal.selected_keycode"); })),
      category(picker_property(KeymapEventCategory::CategoryKeyboard,
                               [] { return std::string_view("keymap_event_picker_modal.category_prop"); })),
      device(picker_property(KeymapEventDevice::DeviceMouse,
                             [] { return std::string_view("keymap_event_picker_modal.device_prop"); })),
      ctrl(picker_property(false, [] { return std::string_view("keymap_event_picker_modal.ctrl_prop"); })),
      shift(picker_property(false, [] { return std::string_view("keymap_event_picker_modal.shift_prop"); })),
      alt(picker_property(false, [] { return std::string_view("keymap_event_picker_modal.alt_prop"); })),
      mouse_button(picker_property(KeymapPickerMouseButton::PickLeft,
                                   [] { return std::string_view("keymap_event_picker_modal.mouse_button"); })),
      identifier(std::move(id)) {
  if (const auto* c = std::get_if<KeymapBinding::Combination>(&binding.value)) {
    selected_keycode.value = c->key;
    ctrl.value = c->ctrl;
    shift.value = c->shift;
    alt.value = c->alt;
  } else if (const auto* s = std::get_if<KeymapBinding::Single>(&binding.value)) {
    category.value = KeymapEventCategory::CategoryButton;
    if (s->is_key) {
      selected_keycode.value = s->code;
      device.value = KeymapEventDevice::DeviceKeyboard;
    } else {
      mouse_button.value = mouse_button_to_picker(s->code);
    }
  }
}

KeymapEventPicker::KeymapEventPicker(const KeymapEventPicker& other)
    : WidgetOf<KeymapEventPicker>(other),
      selected_keycode(other.selected_keycode),
      category(other.category),
      device(other.device),
      ctrl(other.ctrl),
      shift(other.shift),
      alt(other.alt),
      mouse_button(other.mouse_button),
      identifier(other.identifier) {
  // Messages are matched to a property by id, so a copy needs ids of its own; with shared ids a
  // change meant for one picker could also fit the other.
  selected_keycode.id = UniqueId::next();
  category.id = UniqueId::next();
  device.id = UniqueId::next();
  ctrl.id = UniqueId::next();
  shift.id = UniqueId::next();
  alt.id = UniqueId::next();
  mouse_button.id = UniqueId::next();
}

// Turns the properties back into a binding, looking just at those the current category and device
// use; values left over from another category stay stored but are ignored. An empty result means
// there is nothing to apply yet, as with the keyboard category before a key is chosen.
std::optional<KeymapBinding> KeymapEventPicker::binding() const {
  if (category.value == KeymapEventCategory::CategoryKeyboard) {
    if (!selected_keycode.value) return std::nullopt;
    // The argument order is shift, ctrl, alt, unlike the order of the switches. All three are
    // bools, so the compiler would not notice a swap.
    return KeymapBinding::combination(*selected_keycode.value, shift.value, ctrl.value, alt.value);
  }
  if (device.value == KeymapEventDevice::DeviceKeyboard) {
    // A single key must be one that key_from_code recognises; a code it does not know is treated
    // like no key at all.
    if (!selected_keycode.value || key_from_code(*selected_keycode.value) == Key::Unknown) return std::nullopt;
    return KeymapBinding::single_key(*selected_keycode.value);
  }
  return KeymapBinding::mouse(picker_to_mouse_button(mouse_button.value));
}

// Shows the controls of the chosen category and device only, so the children have to be built
// again after either changes. The address is handed to the controls and to the key popup, so that
// their messages come back to this widget.
std::optional<std::vector<Node>> KeymapEventPicker::build_children(AppDelegate*, const NodeAddress& address) {
  // Used by both categories, which share selected_keycode: a key chosen under one is still there
  // after switching to the other. Without a recognised key the button shows the prompt text
  // instead of a name.
  const auto key_row = [&] {
    const bool named = selected_keycode.value && key_from_code(*selected_keycode.value) != Key::Unknown;
    const std::string caption = named ? std::string(keycode_name(key_from_code(*selected_keycode.value)))
                                      : app_text("settings.keymap.editor.pick_key");
    return labeled_row(app_text("settings.keymap.editor.key"),
                       button(caption, BoxStyleRef::surface(1), key_picker_layer(selected_keycode, address))
                           .with_id("keymap_event_picker.key"));
  };

  Node body;
  if (category.value == KeymapEventCategory::CategoryKeyboard) {
    body = flex_box(1, 0x200).with_id("keyboard_body");
    Node switches = flex_box(1, 0x200);
    switches.push_child(labeled_row(app_text("settings.keymap.keyboard.ctrl"), flag_switch(ctrl, address)));
    switches.push_child(labeled_row(app_text("settings.keymap.keyboard.shift"), flag_switch(shift, address)));
    switches.push_child(labeled_row(app_text("settings.keymap.keyboard.alt"), flag_switch(alt, address)));
    body.push_child(std::move(switches));
    body.push_child(key_row());
  } else {
    body = flex_box(1, 0x200).with_id("button_body");
    body.push_child(labeled_row(
        app_text("settings.keymap.editor.device.label"),
        choice<KeymapEventDevice>(1, {"settings.keymap.editor.device.mouse", "settings.keymap.editor.device.keyboard"},
                                  device, address, BoxStyleRef::surface(2), BoxStyleRef::surface(0))));
    if (device.value == KeymapEventDevice::DeviceKeyboard) {
      body.push_child(key_row());
    } else {
      body.push_child(labeled_row(
          app_text("settings.keymap.editor.mouse_button"),
          choice<KeymapPickerMouseButton>(1,
                                          {"settings.keymap.mouse.left_click", "settings.keymap.mouse.middle_click",
                                           "settings.keymap.mouse.right_click"},
                                          mouse_button, address, BoxStyleRef::surface(2), BoxStyleRef::surface(0))));
    }
  }
  body.fill = {1, 0};

  using settings::KeymapMessage;
  // Unbind and reset need only the identifier, so they work even while no complete binding is
  // chosen.
  Node edits = flex_box(0, 0x100);
  edits.push_child(button(app_text("settings.keymap.editor.unbind"), BoxStyleRef::surface(0),
                          with_close(FrameOutput::message(std::make_unique<KeymapMessage>(
                              KeymapMessage::Unbind{identifier}))))
                       .with_id("keymap_event_picker.unbind"));
  edits.push_child(button(app_text("settings.keymap.editor.reset"), BoxStyleRef::surface(0),
                          with_close(FrameOutput::message(std::make_unique<KeymapMessage>(
                              KeymapMessage::Reset{identifier}))))
                       .with_id("keymap_event_picker.reset"));
  // The result is worked out once per build and stored in the apply message. A tree that is not
  // rebuilt after an edit would go on sending the older binding.
  const std::optional<KeymapBinding> result = binding();
  FrameOutput apply;
  // Without a result the output stays empty, so a click on apply neither sends anything nor closes
  // the popup. The button style below changes with the same condition to show this.
  if (result) apply = with_close(FrameOutput::message(std::make_unique<KeymapMessage>(KeymapMessage::Set{*result, identifier})));
  Node footer = flex_box(1, 0x100);
  footer.push_child(std::move(edits));
  footer.push_child(button(app_text("settings.keymap.editor.apply"),
                           result ? BoxStyleRef::surface(1) : BoxStyleRef::surface(0), std::move(apply))
                        .with_id("keymap_event_picker.apply"));
  footer.fill = {1, 0};

  Node content = flex_box(1, 0x100);
  content.push_child(choice<KeymapEventCategory>(
      0, {"settings.keymap.editor.category.keyboard", "settings.keymap.editor.category.button"}, category, address,
      BoxStyleRef::outline(OutlineStyle::AccentOutline), std::nullopt));
  content.push_child(line());
  content.push_child(std::move(body));
  content.push_child(line());
  content.push_child(std::move(footer));

  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::panel_box();
  Node panel(std::move(frame));
  // 360 units wide, which is 92160 in 256ths; the zero height demands nothing, so the height is
  // left to the content.
  panel.min_override = panel.preferred_override = Size2{360 * 256, 0};
  panel.push_child(std::move(content));
  panel.align_x = panel.align_y = 1;

  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

// The calls are chained with || so that the search ends at the first property that accepts the
// message. Only their side effect matters; the combined result is dropped. A new property has to
// be added here, or its control would have no effect.
FrameOutput KeymapEventPicker::handle_node_message(const Message& message) {
  receive_property_message(selected_keycode, message) || receive_property_message(category, message) ||
      receive_property_message(device, message) || receive_property_message(ctrl, message) ||
      receive_property_message(shift, message) || receive_property_message(alt, message) ||
      receive_property_message(mouse_button, message);
  return {};
}

// Carries unsaved edits over from the previous instance of this widget, which would otherwise fall
// back to the binding passed to the constructor. Whole properties are assigned, not bare values,
// because an open key popup refers to selected_keycode by id. A new field must be added here and
// in the copy constructor. If previous holds another type, nothing changes.
void KeymapEventPicker::take_state(AnyMut previous) {
  if (const KeymapEventPicker* old = previous.get<KeymapEventPicker>(); old && old != this) {
    selected_keycode = old->selected_keycode;
    category = old->category;
    device = old->device;
    ctrl = old->ctrl;
    shift = old->shift;
    alt = old->alt;
    mouse_button = old->mouse_button;
    identifier = old->identifier;
  }
}

// Serves both the drawn buttons and the physical keyboard. The code is wrapped in an optional
// first because std::any gives a value back only under its exact type, and the property holds an
// optional.
FrameOutput KeyPicker::pick(std::uint32_t code) const {
  FrameOutput output = FrameOutput::node_message(
      std::make_unique<PropertyMessage>(std::any(std::optional<std::uint32_t>(code)), selected_keycode.id,
                                        property_tag::kCommit),
      target);
  output.layer_ops.push_back(LayerOp::close());
  return output;
}

std::optional<std::vector<Node>> KeyPicker::build_children(AppDelegate*, const NodeAddress&) {
  Node grid = flex_box(1, 0x100).with_id("key_grid");
  for (const auto& cells : kKeyboard) {
    Node row = flex_box(0, 0x100);
    for (const Cell& cell : cells) {
      Node node;
      if (cell.caption) {
        auto key = std::make_unique<Button>();
        key->click_output = pick(cell.code);
        node = Node(std::move(key));
        node.push_child(text_label(cell.caption, ColorRef::text_role(1), 1));
      } else {
        // A gap gets an empty node of the same size as a key, which keeps the columns of the rows
        // aligned.
        node = Node(std::make_unique<Empty>());
      }
      // 40 units a side, 10240 in 256ths, for keys and gaps alike.
      node.min_override = node.preferred_override = Size2{40 * 256, 40 * 256};
      row.push_child(std::move(node));
    }
    grid.push_child(std::move(row));
  }
  Node content = flex_box(1, 0x100);
  content.push_child(text_label(app_text("settings.keymap.editor.pick_key"), ColorRef::text_role(1), 1));
  content.push_child(std::move(grid));
  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::panel_box();
  Node panel(std::move(frame));
  panel.push_child(std::move(content));
  panel.align_x = panel.align_y = 1;
  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

// Lets the user press the wanted key instead of clicking it. Releases are swallowed without
// picking, so letting go of a key held since before the popup opened chooses nothing.
bool KeyPicker::handle_shortcut(const NodeContext& context, const ShortcutInput& shortcut) {
  if (shortcut.released) return true;
  const std::uint32_t code = shortcut.key;
  const Key key = key_from_code(code);
  // Ctrl and Shift on their own are not picks; otherwise reaching for one would commit it and
  // close the popup. For combinations the event picker has switches for them.
  const bool modifier = key == Key::LeftCtrl || key == Key::LeftShift || key == Key::RightCtrl || key == Key::RightShift;
  if (key != Key::Unknown && !modifier) context.emit(pick(code));
  return true;  // nothing reaches other widgets while the keyboard is open
}

// The target has to be the address of the widget that owns the selected property, since pick sends
// the commit there under that property's id.
FrameOutput key_picker_layer(const Property<std::optional<std::uint32_t>>& selected, NodeAddress target) {
  return FrameOutput::open_layer(picker_layer("keymap_key_picker", std::make_unique<KeyPicker>(selected, target)));
}

FrameOutput open_keymap_event_picker(const KeymapBinding& binding, std::string identifier) {
  return FrameOutput::open_layer(
      picker_layer("keymap_event_picker", std::make_unique<KeymapEventPicker>(binding, std::move(identifier))));
}

}  // namespace orvel
