#pragma once
// The on-screen number entry: the root of the popup layer "keypad". It edits a short text
// (keys and keyboard) and, on Confirm, hands the parsed value, clamped to the property's
// bounds, to the binding's `on_commit` and closes its layer. Every edit is a message to
// the keypad's own node, applied when it is delivered.
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

// One key: a character below 0x110000, or one of the named keys after it.
struct KeypadKey : MessageOf<KeypadKey> {
  static constexpr std::uint32_t kDecimal = 0x110000;
  static constexpr std::uint32_t kClear = 0x110001;
  static constexpr std::uint32_t kBackspace = 0x110002;
  static constexpr std::uint32_t kNegate = 0x110003;
  static constexpr std::uint32_t kConfirm = 0x110004;  // as the Confirm button
  static constexpr std::uint32_t kCancel = 0x110005;   // closes the layer, committing nothing

  std::uint32_t code = 0;
  explicit KeypadKey(std::uint32_t code = 0) : code(code) {}
};

// Over 32-bit unsigned and signed integers and 32-bit floats.
template <class T>
class NumericKeypad : public WidgetOf<NumericKeypad<T>> {
 public:
  static constexpr std::size_t kTextLimit = 12;  // bytes taken by character keys

  PropertyBinding<T> binding;  // only `on_commit` is used; the others are carried
  std::string text;
  Property<T> property;
  std::uint64_t format_index = 0;  // always 0
  float scale = 1.0f;              // decimal mode shows value × scale
  bool decimal = false;

  // `text`, or the value formatted when it is empty.
  std::string display_text() const;
  // What Confirm commits: the parsed text (the value when empty or unparsable) within the
  // property's bounds.
  T value_to_commit() const;
  // Applies a `PropertyMessage` for the property or a `KeypadKey`; ignores the rest.
  void apply(const Message& message);
  // What Confirm sends: the commit of `value_to_commit()` and the close of the layer.
  FrameOutput confirm_output() const;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  std::uint8_t handle_focused_input(const NodeContext& context, FocusedInput input) override;
};

extern template class NumericKeypad<std::uint32_t>;
extern template class NumericKeypad<std::int32_t>;
extern template class NumericKeypad<float>;

// The output opening a keypad layer with an empty text over a copy of the property.
template <class T>
FrameOutput open_keypad(const PropertyBinding<T>& binding, const Property<T>& property, bool decimal,
                        float scale = 1.0f);

}  // namespace orvel
