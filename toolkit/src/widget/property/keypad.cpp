/*
 * Builds a popup keypad for typing a number and committing it to a bound property. Grid buttons
 * and keyboard keys both become KeypadKey messages addressed to the keypad; handle_node_message
 * takes confirm and cancel itself and passes the others to apply, which edits the text buffer. The
 * property keeps its old value meanwhile: value_to_commit turns the text into a clamped value only
 * when the confirm output is made. While the text is not empty it is shown in place of the value.
 * In decimal mode the text is in displayed units, the stored value times scale.
 */
#include "toolkit/keypad.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/rounding.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"

namespace orvel {
namespace {

constexpr SizeRef kUnit{0, 0x100};

// The lead byte carries the top bits and each continuation byte six more: U+2190 becomes E2 86 90.
// The four-byte form relies on the caller to keep c at or below 0x10FFFF.
void append_utf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte, so a whole character goes at
// once: E2 86 90 loses all three bytes, "7" just one.
void pop_utf8(std::string& text) {
  if (text.empty()) return;
  std::size_t n = text.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

// An optional single "+" or "-", then digits only, within the signed 32-bit range.
std::optional<std::int64_t> parse_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so the next multiplication by ten stays far inside 64 bits however
    // long the text is. 2^31 itself passes here because "-2147483648" is valid; the test after the
    // loop turns away the positive 2147483648.
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return v;
}

// A decimal float; a leading "+" is allowed.
std::optional<float> parse_float(std::string_view text) {
  // from_chars does not accept a leading plus sign, so it is removed first; a second one is then
  // refused.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  float v = 0;
  // The fixed format takes no exponent: "1e5" stops at the "e", and the check on the end pointer
  // rejects text that was only partly read.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

template <class T>
T from_double(double v) {
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v);
  else
    return saturate_cast<T>(v);
}

// The keypad key a keyboard key types; none for keys the keypad leaves to the window.
std::optional<std::uint32_t> keypad_code(Key k) {
  std::optional<std::uint32_t> code;
  switch (k) {
    case Key::Digit1: case Key::Digit2: case Key::Digit3: case Key::Digit4: case Key::Digit5:
    case Key::Digit6: case Key::Digit7: case Key::Digit8: case Key::Digit9:
      // Relies on Digit1 to Digit9 being consecutive enumerators: Digit4 is three past Digit1,
      // giving '4'. Digit0 has its own case, so its position does not matter.
      code = '1' + (static_cast<std::uint32_t>(k) - static_cast<std::uint32_t>(Key::Digit1));
      break;
    case Key::Digit0: code = '0'; break;
    case Key::Backspace: code = KeypadKey::kBackspace; break;
    case Key::Minus: code = KeypadKey::kNegate; break;
    case Key::Comma: case Key::Period: code = KeypadKey::kDecimal; break;
    case Key::Delete: code = KeypadKey::kClear; break;
    case Key::Enter: code = KeypadKey::kConfirm; break;
    case Key::Escape: code = KeypadKey::kCancel; break;
    default: break;
  }
  return code;
}

Node key_button(std::string_view label, std::uint32_t code, const NodeAddress& address) {
  // A click sends the same message to the same address as the matching keystroke, so both edit
  // through one path.
  Node node = text_button_plain(label, FrameOutput::node_message(std::make_unique<KeypadKey>(code), address));
  node.min_override = Size2{50 * 256, 50 * 256};
  node.preferred_override = Size2{50 * 256, 50 * 256};
  node.fill = {1, 1};
  return node;
}

}  // namespace

template <class T>
std::string NumericKeypad<T>::display_text() const {
  if (!text.empty()) return text;
  // With a scale of 100 a stored 0.5 is shown as "50.00".
  if (decimal) return fmt::format("{:.2f}", static_cast<double>(static_cast<float>(property.value) * scale));
  return fmt::format("{}", property.value);
}

template <class T>
T NumericKeypad<T>::value_to_commit() const {
  // Starting from the current value means that empty or unparsable text, such as a lone "-",
  // commits what the property already held.
  T candidate = property.value;
  if (text.empty()) {
  } else if (decimal) {
    if (const auto parsed = parse_float(text)) {
      // Undoes the display scale: "50" typed with a scale of 100 is stored as 0.5.
      const double v = static_cast<double>(*parsed / scale);
      // A division by a zero scale gives nothing to commit.
      if (std::isfinite(v)) candidate = from_double<T>(v);
    }
  } else if (const auto parsed = parse_int32(text)) {
    // Below zero an unsigned value takes its lower bound rather than wrapping.
    candidate = from_double<T>(static_cast<double>(*parsed));
  }
  // Clamping comes after the division by scale, so the bounds are in stored units, not displayed
  // ones. An untouched value is clamped too.
  return clamp_to_bounds(property, candidate);
}

template <class T>
void NumericKeypad<T>::apply(const Message& message) {
  // An update to the property itself ends here and leaves any typed text in place.
  if (receive_property_message(property, message)) return;
  const KeypadKey* key = message_as<KeypadKey>(message);
  if (!key) return;
  switch (key->code) {
    case KeypadKey::kDecimal:
      // A second point, or one in integer mode, is ignored. As the first key it gets a leading
      // zero.
      if (!decimal || text.find('.') != std::string::npos) return;
      text += text.empty() ? "0." : ".";
      return;
    case KeypadKey::kClear:
      text.clear();
      return;
    case KeypadKey::kBackspace:
      pop_utf8(text);
      return;
    case KeypadKey::kNegate:
      // With nothing typed, the negated current value becomes the text to edit: a stored 0.5 with
      // a scale of 100 starts the edit at minus fifty.
      if (text.empty()) {
        // In 64 bits (or double), so the signed minimum and large unsigned values negate exactly.
        if (decimal)
          text = fmt::format("{}", -(static_cast<float>(property.value) * scale));
        else if constexpr (std::is_floating_point_v<T>)
          text = fmt::format("{}", -property.value);
        else
          text = fmt::format("{}", -std::int64_t{property.value});
        return;
      }
      // Later presses only add or remove the leading minus sign, so pressing twice restores the
      // text.
      if (text[0] == '-')
        text.erase(0, 1);
      else
        text.insert(0, "-");
      return;
    default:
      // Other codes are typed as characters. The limit counts bytes, not characters, and is tested
      // before the append.
      if (key->code > 0x10FFFF || text.size() >= kTextLimit) return;
      append_utf8(text, key->code);
      return;
  }
}

template <class T>
std::optional<WidgetOptions> NumericKeypad<T>::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.paints_children = 1;
  o.autofocus = 1;
  return o;
}

template <class T>
FrameOutput NumericKeypad<T>::confirm_output() const {
  FrameOutput confirm;
  // Without a commit callback the output stays empty, so confirming does not even close the layer.
  // The message is made from a copy, which leaves the keypad's own property unchanged.
  if (binding.on_commit) {
    Property<T> committed = property;
    committed.value = value_to_commit();
    confirm = emit(binding, (*binding.on_commit)(committed));
    confirm.layer_ops.push_back(LayerOp::close());
  }
  return confirm;
}

template <class T>
FrameOutput NumericKeypad<T>::handle_node_message(const Message& message) {
  // Return and Escape arrive here after the keys typed before them were applied.
  if (const KeypadKey* key = message_as<KeypadKey>(message)) {
    // Confirm and cancel must be taken before apply, which has no case for them and would send
    // their codes to its default branch.
    if (key->code == KeypadKey::kConfirm) return confirm_output();
    if (key->code == KeypadKey::kCancel) {
      FrameOutput close;
      close.layer_ops.push_back(LayerOp::close());
      return close;
    }
  }
  apply(message);
  return {};
}

template <class T>
std::optional<std::vector<Node>> NumericKeypad<T>::build_children(AppDelegate*, const NodeAddress& address) {
  Node column = Node::container(1);
  static_cast<FlexBox&>(*column.widget).spacing = kUnit;

  auto label = std::make_unique<Label>(display_text());
  label->h_align = 2;
  label->v_align = 1;
  label->color = ColorRef::text_role(3);
  label->text_style = 3;
  Node label_node(std::move(label));
  label_node.fill = {1, 1};
  auto display_box = std::make_unique<PaddedBox>();
  display_box->style = BoxStyleRef::background(1);
  display_box->padding = kUnit;
  Node display(std::move(display_box));
  display.min_override = Size2{0, 50 * 256};
  display.preferred_override = Size2{0, 50 * 256};
  display.fill = {1, 0};
  display.push_child(std::move(label_node));
  column.push_child(std::move(display).with_id("numeric_keypad_display"));
  column.push_child(Node::separator());

  Node grid = Node::container(2, 4);
  static_cast<Grid&>(*grid.widget).spacing = kUnit;
  const auto empty_cell = [] { return Node::container(0); };
  const struct {
    const char* label;
    std::uint32_t code;
  } keys[] = {{"7", '7'}, {"8", '8'}, {"9", '9'}, {"C", KeypadKey::kClear},
              {"4", '4'}, {"5", '5'}, {"6", '6'}, {"\u2190", KeypadKey::kBackspace},
              {"1", '1'}, {"2", '2'}, {"3", '3'}, {"+/-", KeypadKey::kNegate}};
  for (const auto& key : keys) grid.push_child(key_button(key.label, key.code, address));
  grid.push_child(key_button("0", '0', address));
  // The point is replaced by an empty cell in integer mode, so the grid holds sixteen cells either
  // way.
  grid.push_child(decimal ? key_button(".", KeypadKey::kDecimal, address) : empty_cell());
  grid.push_child(empty_cell());
  grid.push_child(empty_cell());
  column.push_child(std::move(grid).with_id("numeric_keypad_grid"));

  // The output is computed here, during the build, so the button carries the value for the text as
  // it stood then. An edit reaches the button only through another build, whereas the confirm key
  // computes its output when handled.
  Node confirm_button = text_button("Confirm", confirm_output());
  confirm_button.fill = {1, 0};
  column.push_child(std::move(confirm_button).with_id("numeric_keypad_confirm"));

  auto panel_box = std::make_unique<PaddedBox>();
  panel_box->style = BoxStyleRef::panel_box();
  panel_box->padding = kUnit;
  Node panel(std::move(panel_box));
  panel.push_child(std::move(column));
  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

template <class T>
std::uint8_t NumericKeypad<T>::handle_focused_input(const NodeContext& context, FocusedInput input) {
  // The shortcut of a keystroke the keypad edits with is the same keystroke: it is taken
  // too, so that a digit typed here fires no window shortcut.
  if (const ShortcutInput* shortcut = std::get_if<ShortcutInput>(&input)) {
    // Combinations with command or alt are left alone even when the key is one the keypad uses.
    if (shortcut->command || shortcut->alt) return 0;
    return keypad_code(key_from_code(shortcut->key)) ? 1 : 0;
  }
  const KeyInput* key = std::get_if<KeyInput>(&input);
  if (!key || key->state != 0) return 0;
  std::optional<std::uint32_t> code = keypad_code(key_from_code(key->key));
  // Other keys stay with the window's shortcuts.
  if (!code) return 0;
  // The key is posted to the keypad's own address instead of being applied here, which keeps typed
  // keys and confirm in one stream of messages.
  context.emit(FrameOutput::node_message(std::make_unique<KeypadKey>(*code), context.address));
  return 1;
}


// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new value type needs a line here and one for open_keypad below.
template class NumericKeypad<std::uint32_t>;
template class NumericKeypad<std::int32_t>;
template class NumericKeypad<float>;

template <class T>
FrameOutput open_keypad(const PropertyBinding<T>& binding, const Property<T>& property, bool decimal, float scale) {
  // Binding and property are copied into the keypad, so it does not depend on the caller's
  // objects. The scale has an effect only when decimal is set.
  auto keypad = std::make_unique<NumericKeypad<T>>();
  keypad->binding = binding;
  keypad->property = property;
  keypad->decimal = decimal;
  keypad->scale = scale;
  return FrameOutput::open_layer(popup_layer("keypad", std::move(keypad)));
}

template FrameOutput open_keypad(const PropertyBinding<std::uint32_t>&, const Property<std::uint32_t>&, bool, float);
template FrameOutput open_keypad(const PropertyBinding<std::int32_t>&, const Property<std::int32_t>&, bool, float);
template FrameOutput open_keypad(const PropertyBinding<float>&, const Property<float>&, bool, float);

}  // namespace orvel
