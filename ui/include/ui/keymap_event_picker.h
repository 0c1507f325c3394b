#pragma once
// The modal that re-binds one keymap entry. Edits stay in the picker until Apply, Unbind
// or Reset sends a `KeymapMessage` and closes it; the on-screen keyboard of a second
// modal (or a key press while it is open) chooses the key.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/keymap_binding.h"
#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

enum class KeymapEventCategory : std::uint8_t { CategoryKeyboard = 0, CategoryButton = 1 };
enum class KeymapEventDevice : std::uint8_t { DeviceMouse = 0, DeviceKeyboard = 1 };
// Listed left, middle, right: not the order of `MouseButton`.
enum class KeymapPickerMouseButton : std::uint8_t { PickLeft = 0, PickMiddle = 1, PickRight = 2 };

settings::MouseButton picker_to_mouse_button(KeymapPickerMouseButton button);
// The wheel and unknown indices give the left button.
KeymapPickerMouseButton mouse_button_to_picker(std::uint32_t index);

class KeymapEventPicker final : public WidgetOf<KeymapEventPicker> {
 public:
  // The picker for an entry with this binding.
  KeymapEventPicker(const settings::KeymapBinding& binding, std::string identifier);
  // A copy edits its own properties: it takes seven new ids.
  KeymapEventPicker(const KeymapEventPicker& other);

  Property<std::optional<std::uint32_t>> selected_keycode;
  Property<KeymapEventCategory> category;
  Property<KeymapEventDevice> device;
  Property<bool> ctrl;
  Property<bool> shift;
  Property<bool> alt;
  Property<KeymapPickerMouseButton> mouse_button;
  std::string identifier;

  // What Apply sets, or nothing when no binding can be formed yet.
  std::optional<settings::KeymapBinding> binding() const;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(this); }
  void take_state(AnyMut previous) override;
};

// The on-screen keyboard: a pick (a cell, or a key press while open) sends the key code to
// the picker at `target` and closes this layer.
class KeyPicker final : public WidgetOf<KeyPicker> {
 public:
  KeyPicker(Property<std::optional<std::uint32_t>> selected, NodeAddress target)
      : selected_keycode(std::move(selected)), target(target) {}

  Property<std::optional<std::uint32_t>> selected_keycode;
  NodeAddress target;

  // The output picking `code` emits.
  FrameOutput pick(std::uint32_t code) const;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  // Every key press reaches the open layers as a shortcut: the picker takes them all.
  bool handle_shortcut(const NodeContext& context, const ShortcutInput& shortcut) override;
};

// Opens "keymap_key_picker" over the picker at `target`.
FrameOutput key_picker_layer(const Property<std::optional<std::uint32_t>>& selected, NodeAddress target);

// Opens "keymap_event_picker" for one entry.
FrameOutput open_keymap_event_picker(const settings::KeymapBinding& binding, std::string identifier);

}  // namespace orvel
