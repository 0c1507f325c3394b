/*
 * Feeds events through a widget tree and records where they land. A View supplies the tree from a
 * function, and its Controls append a line to one shared log for each event before returning a
 * configured answer. The log therefore shows the order of arrival, while the answer fields decide
 * what the caller is told. A tap also emits a Clicked message carrying the control's name.
 */
#pragma once
// Small widgets for routing tests: a view built from a function and a recording control.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/layer.h"
#include "toolkit/layout.h"

namespace orvel::test {

using Log = std::shared_ptr<std::vector<std::string>>;
// Shared ownership lets a test keep reading the log after its controls have moved into the tree.
inline Log make_log() { return std::make_shared<std::vector<std::string>>(); }

struct Clicked : MessageOf<Clicked> {
  std::string name;
  explicit Clicked(std::string n) : name(std::move(n)) {}
};

// A root view: regenerates its children from a function on every build.
struct View : WidgetOf<View> {
  // Must not be empty, since calling an empty std::function throws, and it has to return a
  // complete set of nodes on each call.
  std::function<std::vector<Node>()> build;
  explicit View(std::function<std::vector<Node>()> b) : build(std::move(b)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    return build();
  }
};

// A control that logs what reaches it and emits Clicked on a tap.
struct Control : WidgetOf<Control> {
  std::string name;
  Log log;
  std::uint8_t focusable = 0;
  // Returned for every phase, cancelled ones included.
  std::uint8_t pointer_answer = pointer_result::kHandled;
  bool consumes_keys = false;
  bool takes_shortcuts = false;
  bool takes_wheel = false;
  bool takes_gestures = false;
  std::uint8_t cursor = 1;

  Control(std::string n, Log l) : name(std::move(n)), log(std::move(l)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    o.focusable = focusable;
    return o;
  }
  // Sizes are in 1/256 px, so axis 0 gives 25600 for 100 px and the other axis 5120 for 20 px.
  std::int32_t min_size(const LayoutContext&, int axis) const override {
    return axis == 0 ? 100 * 256 : 20 * 256;
  }
  std::int32_t preferred_size(const LayoutContext& c, int axis) const override {
    return min_size(c, axis);
  }
  std::uint8_t handle_pointer(const NodeContext&, const PointerEvent& e) override {
    log->push_back(name + " pointer " + std::to_string(e.phase) + (e.cancelled ? " cancelled" : ""));
    return pointer_answer;
  }
  std::uint8_t handle_track_event(const NodeContext& ctx, const TrackEvent& e) override {
    log->push_back(name + " track " + std::to_string(static_cast<int>(e.kind)));
    if (e.kind == TrackEventKind::TapClick)
      ctx.emit(FrameOutput::message(std::make_unique<Clicked>(name)));
    return 0;
  }
  bool handle_wheel(const NodeContext&, const WheelInput&) override {
    log->push_back(name + " wheel");
    return takes_wheel;
  }
  bool handle_positioned_event(const NodeContext&, const PositionedInput& g) override {
    log->push_back(name + " gesture " + std::to_string(g.kind));
    return takes_gestures;
  }
  bool handle_shortcut(const NodeContext&, const ShortcutInput& s) override {
    log->push_back(name + " shortcut " + std::to_string(s.key));
    return takes_shortcuts;
  }
  // The input holds one alternative, so at most one line is logged. The answer depends on
  // consumes_keys alone, even for a shortcut; takes_shortcuts counts only in handle_shortcut.
  std::uint8_t handle_focused_input(const NodeContext&, FocusedInput input) override {
    if (auto* k = std::get_if<KeyInput>(&input)) log->push_back(name + " key " + std::to_string(k->key));
    if (auto* s = std::get_if<ShortcutInput>(&input))
      log->push_back(name + " focused shortcut " + std::to_string(s->key));
    if (auto* t = std::get_if<TextInput>(&input)) log->push_back(name + " text " + t->text);
    return consumes_keys ? 1 : 0;
  }
  void handle_hover(const NodeContext&, const HoverInput&) override { log->push_back(name + " hover"); }
  void on_focus_gained(const NodeContext&) override { log->push_back(name + " gained"); }
  void on_focus_lost(const NodeContext&) override { log->push_back(name + " lost"); }
  std::uint8_t cursor_kind() const override { return cursor; }
};

// A column of controls (100 × 20 px each, no gap) with the given identities.
inline Node control_column(const Log& log, const std::vector<std::string>& names,
                           std::function<void(Control&)> tweak = {}) {
  Node column = Node::container(1);
  // The unchecked cast relies on the container's widget being a FlexBox. Without a gap, the third
  // control spans y 40 to 60 px from the column's top.
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, 0};
  for (const auto& n : names) {
    auto c = std::make_unique<Control>(n, log);
    // Last point at which the control is reachable through c, as the next line moves it into its
    // node.
    if (tweak) tweak(*c);
    // The name is both node id and log prefix, so duplicates would make log lines ambiguous.
    column.push_child(Node(std::move(c)).with_id(n));
  }
  return column;
}

}  // namespace orvel::test
