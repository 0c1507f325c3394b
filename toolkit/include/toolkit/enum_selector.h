#pragma once
// The compact drop-down of a small enumeration: a box showing the current option's label;
// a tap opens the popup layer "enum_selector" listing the options as a 160 px column of
// choice buttons, and a pick there reports the value and closes the popup. The popup works
// on the options and current value copied at the tap.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/choice_buttons.h"
#include "toolkit/layer.h"
#include "toolkit/toggle.h"

namespace orvel {

// The popup's root view.
template <class T>
using EnumSelectorPopup = ChoiceButtons<T>;

// What the closed selector shows for the option that matches (null: none does).
std::string_view enum_selector_text(const ChoiceLabel* matched);
// Paints the box and the centred text of the closed selector.
void paint_enum_selector(Painter& painter, const TextBoxStyle& style, std::string_view text);
// The popup parameters every selector uses, and the output opening it.
void configure_enum_selector_popup(ChoiceLayout& popup);
FrameOutput open_enum_selector(std::unique_ptr<Widget> popup);

template <class T>
class EnumSelector : public WidgetOf<EnumSelector<T>> {
 public:
  std::vector<ChoiceOption<T>> choices;
  ChoiceBinding<T> binding;
  TextBoxStyle style;  // `active_box` is not used

  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    return o;
  }
  std::int32_t min_size(const LayoutContext& context, int axis) const override {
    return axis == 1 ? text_box_height(style, context) : 0;
  }
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override {
    return min_size(context, axis);
  }

  // The first option whose value (a separator's: its separator value) is the current one.
  const ChoiceOption<T>* current_option() const {
    const T current = binding.current();
    for (const ChoiceOption<T>& option : choices)
      if (option.reported_value() == current) return &option;
    return nullptr;
  }

  EnumSelectorPopup<T> popup() const {
    EnumSelectorPopup<T> p;
    configure_enum_selector_popup(p);
    p.choices = choices;
    p.binding = binding;
    return p;
  }

  // A tap opens the popup; every other track event, a double tap included, is left alone.
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override {
    if (event.kind != TrackEventKind::TapClick) return 0;
    context.emit(open_enum_selector(std::make_unique<EnumSelectorPopup<T>>(popup())));
    return 1;
  }

  void paint(Painter& painter, std::uint8_t) override {
    const ChoiceOption<T>* matched = current_option();
    paint_enum_selector(painter, style, enum_selector_text(matched ? &matched->label : nullptr));
  }
};

// The drop-down as a node: `options` bound by `binding`.
template <class T>
Node enum_selector(std::vector<ChoiceOption<T>> options, ChoiceBinding<T> binding) {
  auto selector = std::make_unique<EnumSelector<T>>();
  selector->choices = std::move(options);
  selector->binding = std::move(binding);
  return Node(std::move(selector));
}

}  // namespace orvel
