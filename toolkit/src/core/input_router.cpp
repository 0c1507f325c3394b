/*
 * Routes one input event at a time to the widgets of the layer stack and reports what became of
 * it. Pointer events go through hit tests, focus and capture; wheel and gesture events climb from
 * the deepest node under the position; shortcuts are offered to the trees and then to the focus;
 * keys and text go to the focus alone. The routes share the focus, hover, capture and consumed-key
 * records in the routing state. They raise layer flags and queue close operations, but do not
 * paint or remove layers themselves. An unhandled event goes to the forward hook.
 */
#include "toolkit/input_router.h"

#include <algorithm>

#include "base/rounding.h"
#include "toolkit/key.h"

namespace orvel {
namespace {

// Hit tests and node positions use units of 1/256, so 10.5 becomes 2688.
std::int32_t to_fixed(float v) { return round_to<std::int32_t>(v * 256.0f); }

// Widgets get float positions relative to their own origin: window 12.0 with origin 2560 gives
// 2.0.
float to_local(float window, std::int32_t origin) {
  return window - static_cast<float>(origin) / 256.0f;
}

struct Hit {
  NodeAddress address;
  Layer* layer = nullptr;
};

// A layer whose view built nothing (the document dialogs while no question is open) shows
// nothing, so its policy must not take the pointer from the layers below.
bool shows_nothing(const Layer& layer) { return layer.root && layer.root->children.empty(); }

// Searches the layers from the topmost down; a miss in a layer whose policy is not
// pass-through ends the search. Layers without a root, or showing nothing, are skipped.
std::optional<Hit> search_by_policy(std::vector<Layer>& layers, std::int32_t x, std::int32_t y,
                                    const NodePredicate& predicate) {
  for (std::size_t i = layers.size(); i-- > 0;) {
    Layer& layer = layers[i];
    if (!layer.root || shows_nothing(layer)) continue;
    if (auto path = hit_test(*layer.root, x, y, predicate)) return Hit{{layer.id, *path}, &layer};
    if (layer.input_policy != InputPolicy::kPassThrough) return std::nullopt;
  }
  return std::nullopt;
}

struct Located {
  Layer* layer = nullptr;
  Node* node = nullptr;
};

// A stored address can go stale: the layer may be gone, its root not built or the path out of
// range. Each of these returns both pointers null; otherwise both are set.
Located locate(std::vector<Layer>& layers, const NodeAddress& address) {
  Layer* layer = find_layer(layers, address.layer);
  if (!layer || !layer->root) return {};
  auto chain = nodes_on_path(*layer->root, address.path);
  if (chain.empty()) return {};
  return {layer, chain.back()};
}

// Offers an input to the focused node; true when it took it.
bool offer_focused(DispatchContext& context, FocusedInput input) {
  if (!context.routing.focus_target) return false;
  // A copy, so the address passed on stays the same even if focus_target changes during the call.
  const NodeAddress address = *context.routing.focus_target;
  Located target = locate(context.layers, address);
  if (!target.node || !target.node->widget) return false;
  EventContext event = context.event_context(*target.layer);
  const std::uint8_t r = target.node->widget->handle_focused_input(
      make_node_context(event, address, *target.node), std::move(input));
  if (r == 0) return false;
  target.layer->flags.needs_paint = true;
  target.layer->flags.needs_render = true;
  return true;
}

// Edges count as inside. The sums are 64-bit so that left plus size cannot overflow, and a stale
// focus address counts as outside.
bool press_inside_focus(DispatchContext& context, std::int32_t x, std::int32_t y) {
  if (!context.routing.focus_target) return false;
  const Node* node = locate(context.layers, *context.routing.focus_target).node;
  if (!node) return false;
  const std::int64_t left = node->position[0], top = node->position[1];
  return x >= left && x <= left + node->size[0] && y >= top && y <= top + node->size[1];
}

// A focused input asks for paint and render only; a scroll or shortcut taken through the tree asks
// for placement as well.
void mark_placement(Layer& layer) {
  layer.flags.needs_placement = true;
  layer.flags.needs_paint = true;
  layer.flags.needs_render = true;
}

void ensure_capture(RoutingState& routing, std::size_t slot) {
  if (routing.captures.size() <= slot) routing.captures.resize(slot + 1);
}

bool route_pointer(DispatchContext& context, const InputEvent::Pointer& p,
                   const InputHooks& hooks, InputOutcome& outcome) {
  const auto kind = static_cast<TrackPointerKind>(p.kind);
  const auto phase = static_cast<TrackPhase>(p.phase);
  const std::size_t slot = track_slot(kind, p.index);
  // The tracker sees the event in every phase before any routing, but the events it produces are
  // delivered after the raw pointer input.
  std::vector<TrackEvent> track_events =
      context.input.apply_pointer(kind, p.index, phase, p.x, p.y);
  const std::int32_t fx = to_fixed(p.x);
  const std::int32_t fy = to_fixed(p.y);
  const PointerInput input{p.x,        p.y,     p.tilt_x,
                           p.tilt_y,   p.pressure, p.distance,
                           p.index,    static_cast<std::uint8_t>(p.phase),
                           static_cast<std::uint8_t>(p.kind)};
  auto& routing = context.routing;

  switch (p.phase) {
    case PointerPhase::Down: {
      // Focus is searched with its own predicate, so the node that gains it can differ from the
      // one that captures the pointer. With no focus target hit, a press outside the focused node
      // passes nullopt.
      auto focus = search_by_policy(context.layers, fx, fy, is_focus_target);
      // A press inside the focused node (a keypad's own keys) leaves the focus where it is.
      if (focus || !press_inside_focus(context, fx, fy))
        update_focus(context, focus ? std::optional<NodeAddress>(focus->address) : std::nullopt);

      // Looks for the node to capture, topmost layer first. A miss in a modal layer ends the
      // search; a miss in a popup ends it too and asks for that popup to close, so nothing below
      // captures this press.
      for (std::size_t i = context.layers.size(); i-- > 0;) {
        Layer& layer = context.layers[i];
        if (shows_nothing(layer)) continue;
        std::optional<NodePath> path;
        if (layer.root) path = hit_test(*layer.root, fx, fy, is_pointer_target);
        if (path) {
          ensure_capture(routing, slot);
          // Drag and release do no hit test of their own and pass on only the slot, so this entry
          // ties them to the pressed node.
          routing.captures[slot] = PointerCapture{{layer.id, *path}, 0};
          outcome.overlays_changed = true;
          break;
        }
        if (layer.input_policy == InputPolicy::kModal) break;
        if (layer.input_policy == InputPolicy::kPopup) {
          if (context.layer_ops) {
            LayerOp close = LayerOp::close();
            close.names_layer = 1;
            close.layer_id = layer.id;
            context.layer_ops->push_back(std::move(close));
          }
          outcome.overlays_changed = true;
          break;
        }
      }
      const bool handled = deliver_pointer(context, slot, input);
      deliver_track_events(context, track_events);
      return handled;
    }
    case PointerPhase::Drag: {
      const bool handled = deliver_pointer(context, slot, input);
      deliver_track_events(context, track_events);
      return handled;
    }
    case PointerPhase::Up: {
      const bool handled = deliver_pointer(context, slot, input);
      deliver_track_events(context, track_events);
      // Marked after delivery, so the release is delivered while the capture still has its earlier
      // state. The slot may not exist if no press captured with it.
      if (slot < routing.captures.size()) routing.captures[slot].state = 2;
      outcome.overlays_changed = true;
      return handled;
    }
    case PointerPhase::Hover:
      break;
  }

  if (p.kind == PointerKind::Touch || p.index != 0) return false;
  auto hit = search_by_policy(context.layers, fx, fy, is_hover_target);
  if (hit) {
    Located target = locate(context.layers, hit->address);
    // Worked out before hover_target is replaced below. The cursor is set only when the target
    // changes, while handle_hover runs on each move so the widget can follow the position.
    const bool same = routing.hover_target && same_target(*routing.hover_target, hit->address);
    if (!same && target.node && target.node->widget && hooks.set_cursor)
      hooks.set_cursor(target.node->widget->cursor_kind());
    if (target.node && target.node->widget) {
      EventContext event = context.event_context(*target.layer);
      HoverInput local{to_local(p.x, target.node->position[0]),
                       to_local(p.y, target.node->position[1])};
      target.node->widget->handle_hover(make_node_context(event, hit->address, *target.node),
                                        local);
    }
    hit->layer->flags.needs_render = true;
    if (!same) outcome.overlays_changed = true;
    routing.hover_target = hit->address;
  } else {
    if (routing.hover_target) {
      if (hooks.set_cursor) hooks.set_cursor(0);
      outcome.overlays_changed = true;
    }
    routing.hover_target.reset();
  }
  return false;
}

// Offers a scroll to the nodes under its position, deepest first, layer by layer from the
// top, until `offer` takes it at a node (given the node's origin).
template <class Offer>
bool route_at_point(DispatchContext& context, const InputEvent::Wheel& w, Offer&& offer) {
  const std::int32_t fx = to_fixed(w.x);
  const std::int32_t fy = to_fixed(w.y);
  for (std::size_t i = context.layers.size(); i-- > 0;) {
    Layer& layer = context.layers[i];
    if (!layer.root) continue;
    auto path = hit_test(*layer.root, fx, fy, is_pointer_target);
    if (!path) continue;
    auto chain = nodes_on_path(*layer.root, *path);
    EventContext event = context.event_context(layer);
    // The chain runs from the root to the hit node, so walking it backwards climbs to the parents.
    // chain[k] lies k steps down and its address is the first k indices: for path [2, 0, 1], k = 3
    // keeps all three, k = 1 keeps [2], and k = 0 is the root with an empty path.
    for (std::size_t k = chain.size(); k-- > 0;) {
      Node& node = *chain[k];
      if (!node.widget) continue;
      NodeAddress address{layer.id, {}};
      for (std::size_t d = 0; d < k; ++d) address.path.push((*path)[d]);
      if (offer(*node.widget, make_node_context(event, address, node), to_local(w.x, node.position[0]),
                to_local(w.y, node.position[1]))) {
        mark_placement(layer);
        return true;
      }
    }
  }
  return false;
}

bool route_wheel(DispatchContext& context, const InputEvent::Wheel& w) {
  return route_at_point(context, w, [&w](Widget& widget, const NodeContext& node, float x, float y) {
    return widget.handle_wheel(
        node, WheelInput{w.delta_kind, w.delta_x, w.delta_y, x, y, static_cast<std::uint8_t>(w.kind)});
  });
}

// Pan and magnify gestures; a gesture no widget takes falls back to the wheel route.
bool route_positioned(DispatchContext& context, const InputEvent::Wheel& w) {
  // Returning false here lets handle_input_event try route_wheel next.
  if (w.delta_kind == 0) return false;
  return route_at_point(context, w, [&w](Widget& widget, const NodeContext& node, float x, float y) {
    return widget.handle_positioned_event(node, PositionedInput{w.delta_kind, w.delta_x, w.delta_y, x, y});
  });
}

// Post-order visit (children first) until a widget takes the shortcut.
bool offer_shortcut(Node& node, NodeAddress& address, EventContext& event,
                    const ShortcutInput& shortcut) {
  // The whole walk shares one address: a level is pushed, its last index is rewritten for each
  // child, and it is popped before the node itself is asked, so each node sees its own address. At
  // the depth limit the children are skipped.
  if (!address.path.full()) {
    address.path.push(0);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      address.path.indices[address.path.length - 1] = static_cast<std::uint16_t>(i);
      if (offer_shortcut(node.children[i], address, event, shortcut)) return true;
    }
    address.path.pop();
  }
  return node.widget && node.widget->handle_shortcut(make_node_context(event, address, node), shortcut);
}

// Escape that nothing took closes the topmost popup, as a press outside it does.
bool close_popup_on_escape(DispatchContext& context, const InputEvent::Shortcut& s) {
  if (s.key != Key::Escape || s.released || s.shift || s.command || s.alt || !context.layer_ops) return false;
  for (std::size_t i = context.layers.size(); i-- > 0;) {
    const Layer& layer = context.layers[i];
    if (!layer.root || shows_nothing(layer)) continue;
    // Only the topmost layer that shows something is considered. If it is not a popup, nothing
    // closes, even with a popup underneath.
    if (layer.input_policy != InputPolicy::kPopup) return false;
    LayerOp close = LayerOp::close();
    close.names_layer = 1;
    close.layer_id = layer.id;
    context.layer_ops->push_back(std::move(close));
    return true;
  }
  return false;
}

// Trees are offered the shortcut from the top layer down until one widget takes it. The focused
// node is offered it whatever the trees answered, so two widgets can react to one shortcut. Escape
// closes a popup only when both declined.
bool route_shortcut(DispatchContext& context, const InputEvent::Shortcut& s) {
  const ShortcutInput shortcut{static_cast<std::uint32_t>(s.key), s.released, s.shift, s.command,
                               s.alt};
  bool taken = false;
  for (std::size_t i = context.layers.size(); i-- > 0 && !taken;) {
    Layer& layer = context.layers[i];
    if (!layer.root) continue;
    EventContext event = context.event_context(layer);
    NodeAddress address{layer.id, {}};
    if (offer_shortcut(*layer.root, address, event, shortcut)) {
      mark_placement(layer);
      taken = true;
    }
  }
  const bool focused = offer_focused(context, shortcut);
  if (!taken && !focused && close_popup_on_escape(context, s)) return true;
  // offer_focused flags the focused layer only when its node took the input. When a tree took it
  // instead, that layer is flagged here.
  if (taken && !focused && context.routing.focus_target) {
    if (Layer* layer = locate(context.layers, *context.routing.focus_target).layer) {
      layer->flags.needs_paint = true;
      layer->flags.needs_render = true;
    }
  }
  return taken || focused;
}

// State 0 offers the key to the focus and remembers it if taken, once even when the state repeats.
// State 1 is not offered to a widget: it counts as handled only for a remembered key, which is
// then forgotten. This holds even if the focus moved in between.
bool route_key(DispatchContext& context, const InputEvent::Key& k) {
  if (k.device != 1) return false;
  auto& consumed = context.routing.consumed_keys;
  if (k.state == 0) {
    if (!offer_focused(context, KeyInput{k.key, k.device, k.state})) return false;
    if (std::find(consumed.begin(), consumed.end(), k.key) == consumed.end())
      consumed.push_back(k.key);
    return true;
  }
  if (k.state == 1) {
    auto it = std::find(consumed.begin(), consumed.end(), k.key);
    if (it == consumed.end()) return false;
    *it = consumed.back();
    consumed.pop_back();
    return true;
  }
  return false;
}

// Only composition text carries a selection, as a start and length pair.
bool route_text(DispatchContext& context, const InputEvent::Text& t) {
  TextInput input{t.text, std::nullopt};
  if (t.kind == InputEvent::TextKind::Composition) input.selection = std::make_pair(t.start, t.length);
  return offer_focused(context, std::move(input));
}

}  // namespace

InputOutcome handle_input_event(DispatchContext& context, const InputEvent& event,
                                const InputHooks& hooks) {
  InputOutcome outcome;
  if (const auto* p = std::get_if<InputEvent::Pointer>(&event.value))
    outcome.handled = route_pointer(context, *p, hooks, outcome);
  else if (const auto* w = std::get_if<InputEvent::Wheel>(&event.value))
    outcome.handled = route_positioned(context, *w) || route_wheel(context, *w);
  else if (const auto* s = std::get_if<InputEvent::Shortcut>(&event.value))
    outcome.handled = route_shortcut(context, *s);
  else if (const auto* k = std::get_if<InputEvent::Key>(&event.value))
    outcome.handled = route_key(context, *k);
  else if (const auto* t = std::get_if<InputEvent::Text>(&event.value))
    outcome.handled = route_text(context, *t);

  // Handled events are not forwarded. If both handled and forwarded come back false, the event
  // reached neither a widget nor the hook.
  if (!outcome.handled && context.queue) {
    // Never waits: a busy or poisoned queue drops the event.
    auto queue = context.queue->try_write();
    if (queue && hooks.forward) {
      hooks.forward(event, *queue.value());
      outcome.forwarded = true;
    }
  }
  return outcome;
}

// Holds come from polling, not from an input event, so they arrive only as often as this is
// called.
void deliver_hold_events(DispatchContext& context) {
  std::vector<TrackEvent> events = context.input.poll_holds();
  if (!events.empty()) deliver_track_events(context, events);
}

}  // namespace orvel
