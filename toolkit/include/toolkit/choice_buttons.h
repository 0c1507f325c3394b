#pragma once
// Picking one of a few values: a row, column or grid of buttons, one per option, with the
// button of the current value marked. A pick reports the option's value as a commit
// `PropertyMessage` to a node or into the queue, or as whatever a closure of the view
// prepared for it. Generic over the value; the value type decides what a separator is
// worth (`ChoiceSeparatorValue`).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/app_delegate.h"
#include "toolkit/node.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

// What a separator (empty label) counts as where a value is needed: the value's zero,
// unless a value type says otherwise by specialising this.
template <class T>
struct ChoiceSeparatorValue {
  static T get() { return T{}; }
};

// An option's label: an owned text, a static text, a node (a rich label, cloned for each
// build) or nothing (a separator).
class ChoiceLabel {
 public:
  ChoiceLabel() = default;
  ChoiceLabel(const ChoiceLabel& other);
  ChoiceLabel(ChoiceLabel&&) noexcept = default;
  ChoiceLabel& operator=(const ChoiceLabel& other);
  ChoiceLabel& operator=(ChoiceLabel&&) noexcept = default;
  ~ChoiceLabel();

  static ChoiceLabel owned(std::string text);
  static ChoiceLabel static_text(std::string_view text);
  static ChoiceLabel node(Node label);

  bool empty() const { return std::holds_alternative<std::monostate>(form_); }
  // The text of a text label, else none.
  std::optional<std::string_view> text() const;
  // The node of a node label, else null.
  const Node* node() const;

 private:
  std::variant<std::monostate, std::string, std::string_view, std::unique_ptr<Node>> form_;
};

template <class T>
struct ChoiceOption {
  ChoiceLabel label;
  T value{};

  static ChoiceOption text(std::string text, T value) { return {ChoiceLabel::owned(std::move(text)), value}; }
  static ChoiceOption static_text(std::string_view text, T value) {
    return {ChoiceLabel::static_text(text), value};
  }
  static ChoiceOption node(Node label, T value) { return {ChoiceLabel::node(std::move(label)), value}; }
  static ChoiceOption separator() { return {ChoiceLabel{}, ChoiceSeparatorValue<T>::get()}; }

  // The value the option reports and is matched by: a separator's is the separator value.
  T reported_value() const { return label.empty() ? ChoiceSeparatorValue<T>::get() : value; }
};

// How a pick is reported, and where the current value comes from.
template <class T>
struct ChoiceBinding {
  // A commit `PropertyMessage` to `target`; the current value is the property's.
  struct ToNode {
    Property<T> property;
    NodeAddress target;
  };
  // The same message into the queue.
  struct ToQueue {
    Property<T> property;
  };
  // The closure's output for the picked value; called while the buttons are built, once
  // per option. Copies share the closure.
  struct Callback {
    std::shared_ptr<const std::function<FrameOutput(const T&)>> on_pick;
    T current{};
  };
  std::variant<ToNode, ToQueue, Callback> form;

  static ChoiceBinding to_node(Property<T> property, NodeAddress target) {
    return {ToNode{std::move(property), target}};
  }
  static ChoiceBinding to_queue(Property<T> property) { return {ToQueue{std::move(property)}}; }
  static ChoiceBinding callback(std::function<FrameOutput(const T&)> on_pick, T current) {
    return {Callback{std::make_shared<const std::function<FrameOutput(const T&)>>(std::move(on_pick)), current}};
  }

  T current() const {
    if (const auto* c = std::get_if<Callback>(&form)) return c->current;
    if (const auto* n = std::get_if<ToNode>(&form)) return n->property.value;
    return std::get<ToQueue>(form).property.value;
  }

  // What picking `value` emits.
  FrameOutput pick_output(const T& value) const {
    if (const auto* c = std::get_if<Callback>(&form)) return c->on_pick && *c->on_pick ? (*c->on_pick)(value) : FrameOutput{};
    const Property<T>& p = std::holds_alternative<ToNode>(form) ? std::get<ToNode>(form).property
                                                                : std::get<ToQueue>(form).property;
    auto message = std::make_unique<PropertyMessage>(std::any(value), p.id, property_tag::kCommit);
    if (const auto* n = std::get_if<ToNode>(&form)) return FrameOutput::node_message(std::move(message), n->target);
    return FrameOutput::message(std::move(message));
  }
};

// A paint hook of a container: the style over the arranged rectangle of its child at
// `index` (nothing when there is no such child).
class SelectionHighlight : public NodeHook {
 public:
  SelectionHighlight(BoxStyle style, std::size_t index) : style(style), index(index) {}
  BoxStyle style;
  std::size_t index = 0;

  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<SelectionHighlight>(*this); }
  void paint(Painter& painter) override;
};

// The non-generic steps of a choice control's build.
struct ChoiceLayout {
  std::uint64_t layout_kind = 0;  // 0 a row, 1 a column, 2 and above a grid (Node::container)
  std::uint64_t layout_data = 0;  // a grid's line length
  Size2 size{};                   // 1/256 px, rounded down to whole px; 0 leaves the axis free
  BoxStyleRef highlight_style = BoxStyleRef::surface(2);
  std::optional<BoxStyleRef> background;
  bool close_on_pick = false;
  std::uint8_t label_alignment = 1;  // 0 start, 1 centre, 2 end
};
// One option's button: its content and the output a click emits (with the close of the
// current layer appended when the layout asks for it).
Node choice_button(const ChoiceLabel& label, FrameOutput output, const ChoiceLayout& layout);
// The container of the buttons, marked at `selected`, in its panel, sized.
Node choice_container(std::vector<Node> buttons, std::optional<std::size_t> selected,
                      const ChoiceLayout& layout, const Theme* theme);

// The control. It builds children only; its buttons do the rest.
template <class T>
class ChoiceButtons : public WidgetOf<ChoiceButtons<T>>, public ChoiceLayout {
 public:
  std::vector<ChoiceOption<T>> choices;  // the buttons, in order
  ChoiceBinding<T> binding;

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }

  // The first option whose value equals the current one.
  std::optional<std::size_t> selected_index() const {
    const T current = binding.current();
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i].reported_value() == current) return i;
    return std::nullopt;
  }

  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress&) override {
    std::vector<Node> buttons;
    buttons.reserve(choices.size());
    for (const ChoiceOption<T>& option : choices)
      buttons.push_back(choice_button(option.label, binding.pick_output(option.reported_value()), *this));
    const std::shared_ptr<const Theme> theme = app ? app->current_theme() : nullptr;
    std::vector<Node> out;
    out.push_back(choice_container(std::move(buttons), selected_index(), *this, theme.get()));
    return out;
  }
};

// One option per key, in order, labelled with `text_of(key)` and worth 0, 1, 2… of `T`.
template <class T, class Keys, class TextOf>
std::vector<ChoiceOption<T>> indexed_options(const Keys& keys, TextOf text_of) {
  std::vector<ChoiceOption<T>> options;
  std::uint8_t value = 0;
  for (std::string_view key : keys) options.push_back(ChoiceOption<T>::text(text_of(key), static_cast<T>(value++)));
  return options;
}

// The control as a node: `options` bound by `binding` in a `layout_kind` container with
// `background` behind it, the current option marked with `highlight`; labels centred, a
// pick closes nothing.
template <class T>
Node choice_buttons(std::vector<ChoiceOption<T>> options, ChoiceBinding<T> binding, std::uint64_t layout_kind = 0,
                    std::optional<BoxStyleRef> background = std::nullopt,
                    BoxStyleRef highlight = BoxStyleRef::surface(2)) {
  auto control = std::make_unique<ChoiceButtons<T>>();
  control->layout_kind = layout_kind;
  control->background = background;
  control->highlight_style = highlight;
  control->choices = std::move(options);
  control->binding = std::move(binding);
  return Node(std::move(control));
}

}  // namespace orvel
